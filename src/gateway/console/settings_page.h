// The console's page "系统设置": every key of KelmarHand.ini as a control (the database
// password masked), filled from the file each time the page is selected and saved with
// "保 存". The page turns controls into a Config and back; the saving is SaveSettings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <map>

#include "gateway/core/config.h"

namespace gateway {

class SettingsPage : public QWidget {
 public:
  explicit SettingsPage(QWidget* parent = nullptr);

  // Shows `config` in the controls.
  void Show(const Config& config);
  // The controls' values over `base` (keys without a control keep base's values).
  Config Values(const Config& base) const;

  QPushButton* save_button() const { return save_; }
  QLineEdit* text(const char* key) const { return texts_.at(key); }
  QCheckBox* check(const char* key) const { return checks_.at(key); }
  QSpinBox* number(const char* key) const { return numbers_.at(key); }
  QComboBox* hand_type() const { return hand_type_; }
  QComboBox* show_mode() const { return show_mode_; }
  QComboBox* ticket() const { return ticket_; }

 private:
  std::map<std::string, QLineEdit*> texts_;
  std::map<std::string, QCheckBox*> checks_;
  std::map<std::string, QSpinBox*> numbers_;
  QComboBox* hand_type_;
  QComboBox* show_mode_;
  QComboBox* ticket_;
  QPushButton* save_;
};

}  // namespace gateway
