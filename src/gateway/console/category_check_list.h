// The category check list of the page "按类别下载": the download categories in three
// columns, each with a check box; the checked names limit the dish file.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

namespace gateway {

class CategoryCheckList : public QListWidget {
 public:
  static constexpr int kColumns = 3;

  explicit CategoryCheckList(QWidget* parent = nullptr);

  // Replaces the entries by `names` (GBK), all unchecked.
  void SetNames(const std::vector<std::string>& names);
  // Checks or unchecks every entry.
  void SetAllChecked(bool checked);
  // The checked names (GBK) in list order.
  std::vector<std::string> CheckedNames() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitColumns();
};

}  // namespace gateway
