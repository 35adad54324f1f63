// The dialog "<group>-->批量清空映射编码": empties the group's mapping codes within a range of
// mapping codes or of POS codes, or all of them (then the range gives way to a warning).
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "gateway/console/edit_dialog.h"
#include "gateway/console/map_tabs.h"

namespace gateway {

class ClearCodesDialog : public EditDialog {
 public:
  // Clears with the basis and the range (GBK, as entered).
  using Saver =
      std::function<EditResult(ClearBasis basis, const std::string& from, const std::string& to)>;

  ClearCodesDialog(const MapTab& tab, Saver saver, OperatorMessages& messages,
                   QWidget* parent = nullptr);

  // Chooses the basis of the given index (in the tab's order).
  void ChooseBasis(int index);
  QLineEdit* from_code() const { return from_; }
  QLineEdit* to_code() const { return to_; }
  QLabel* warning() const { return warning_; }

 protected:
  EditResult Save() override;

 private:
  void ShowFields();

  const MapTab& tab_;
  Saver saver_;
  QButtonGroup bases_;
  QGroupBox* range_;
  QLineEdit* from_;
  QLineEdit* to_;
  QLabel* warning_;
};

}  // namespace gateway
