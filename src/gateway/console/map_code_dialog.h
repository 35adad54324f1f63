// The dialog "映射编码设置": one item's POS code and name and its mapping code to change.
// Enter in the code field acts as "确 定" (the default button); an empty code clears the
// item's code. While a code longer than the handhelds' field is entered, a note under it
// says what the handhelds will show.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "gateway/console/edit_dialog.h"
#include "gateway/console/map_tabs.h"

namespace gateway {

class MapCodeDialog : public EditDialog {
 public:
  // Saves the entered code (GBK) for the item.
  using Saver = std::function<EditResult(const std::string& code)>;

  // `hand_type`: the handheld type of the settings (HandType), whose field lengths apply.
  MapCodeDialog(const MapTab& tab, const MapItem& item, const std::string& hand_type, Saver saver,
                OperatorMessages& messages, QWidget* parent = nullptr);

  QLineEdit* code() const { return code_; }
  QLabel* cut_notice() const { return cut_notice_; }

 protected:
  EditResult Save() override;

 private:
  void ShowCutNotice();

  std::string group_type_;
  std::string hand_type_;
  Saver saver_;
  QLineEdit* code_;
  QLabel* cut_notice_;
};

}  // namespace gateway
