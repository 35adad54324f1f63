// The console's first page "通讯监控": the column of link buttons, the upper tabs
// "编码规则" (rules text), "模拟测试" (request field, slot list, "更新token") and
// "按类别下载" (category check list with "全选"), and the log view below. The page only
// holds the controls; the main window connects them to the gateway.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "gateway/console/category_check_list.h"
#include "gateway/console/log_view.h"

namespace gateway {

struct Config;

// The text of the tab "编码规则" for the settings (UTF-8, three lines).
QString RulesText(const Config& config);

class MonitorPage : public QWidget {
 public:
  // Places `log_view` (owned by the caller's window) under the upper tabs.
  MonitorPage(LogView* log_view, QWidget* parent = nullptr);

  QPushButton* launch_button() const { return launch_; }
  QPushButton* sync_button() const { return sync_; }
  QPushButton* download_button() const { return download_; }
  QPushButton* register_button() const { return register_; }
  QPushButton* close_button() const { return close_; }
  QTabWidget* upper_tabs() const { return upper_tabs_; }
  QPlainTextEdit* rules_text() const { return rules_; }
  QPlainTextEdit* request_edit() const { return request_; }
  QComboBox* slot_list() const { return slots_; }
  QPushButton* simulate_button() const { return simulate_; }
  QCheckBox* update_token_check() const { return update_token_; }
  CategoryCheckList* category_list() const { return categories_; }
  QCheckBox* select_all_check() const { return select_all_; }

 private:
  QWidget* BuildSimulationTab();
  QWidget* BuildCategoryTab();

  QPushButton* launch_;
  QPushButton* sync_;
  QPushButton* download_;
  QPushButton* register_;
  QPushButton* close_;
  QTabWidget* upper_tabs_;
  QPlainTextEdit* rules_;
  QPlainTextEdit* request_;
  QComboBox* slots_;
  QPushButton* simulate_;
  QCheckBox* update_token_;
  CategoryCheckList* categories_;
  QCheckBox* select_all_;
};

}  // namespace gateway
