// The handheld tree of the test and download pages: a root "无线点菜机" with one child per
// handheld of the chosen port, each chosen or not (its picture), a "全选" box and the
// count of chosen handhelds.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <vector>

namespace driver {

class HandheldTree : public QWidget {
 public:
  explicit HandheldTree(QWidget* parent = nullptr);

  // New children for `numbers` (GBK), none chosen; clears "全选" and the count.
  void Fill(const std::vector<std::string>& numbers);
  // The chosen numbers (GBK) in tree order.
  std::vector<std::string> Chosen() const;
  // Chooses every child or none ("全选").
  void ChooseAll(bool chosen);
  // Toggles the child at `index` (a click on it).
  void Toggle(int index);
  bool empty() const { return root_->childCount() == 0; }

  QTreeWidget* tree() const { return tree_; }
  QCheckBox* all_box() const { return all_; }
  QLabel* count_label() const { return count_; }

 private:
  void SetChosen(QTreeWidgetItem* item, bool chosen);
  void ShowCount();

  QTreeWidget* tree_;
  QTreeWidgetItem* root_;
  QCheckBox* all_;
  QLabel* count_;
};

}  // namespace driver
