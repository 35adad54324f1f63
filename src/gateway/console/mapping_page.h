// The console's page "基础数据编码映射": one tab per group with its mapping view in a
// grid (under 套餐 also the contents of the current set meal), the code length the
// handhelds expect, and the actions "修改映射编码", "批量生成映射编码" and "批量清空映射编码".
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <vector>

#include "gateway/console/map_tabs.h"
#include "gateway/console/view_grid.h"

namespace gateway {

class GatewayService;
class OperatorMessages;

class MappingPage : public QWidget {
 public:
  MappingPage(GatewayService& gateway, OperatorMessages& messages, QWidget* parent = nullptr);

  // The page is selected: the dishes are shown, read afresh.
  void Open();

  QTabWidget* tabs() const { return tabs_; }
  ViewGrid* grid(int tab) const { return grids_[tab]; }
  ViewGrid* set_meal_contents() const { return contents_; }
  QLabel* length_caption() const { return length_caption_; }
  QLabel* length_label() const { return length_label_; }
  QPushButton* change_button() const { return change_; }
  QPushButton* generate_button() const { return generate_; }
  QPushButton* clear_button() const { return clear_; }

 private:
  // Reads the tab's view (and for 套餐 the contents); a failure is shown, the grid emptied.
  void Reopen(int tab);
  void TabSelected(int tab);
  void FollowSetMeal();
  // The current tab's view has rows; otherwise its message for `action` is shown.
  bool HasRows(EditAction action);
  void ChangeClicked();
  void GenerateClicked();
  void ClearClicked();

  GatewayService& gateway_;
  OperatorMessages& messages_;
  QTabWidget* tabs_;
  std::vector<ViewGrid*> grids_;
  ViewGrid* contents_;
  QLabel* length_caption_;
  QLabel* length_label_;
  QPushButton* change_;
  QPushButton* generate_;
  QPushButton* clear_;
};

}  // namespace gateway
