// The dialog "映射编码设置": one item's POS code and name and its mapping code to change.
// Enter in the code field acts as "确 定" (the default button); an empty code clears the
// item's code.
#pragma once

#include <QLineEdit>
#include <functional>

#include "gateway/console/edit_dialog.h"
#include "gateway/console/map_tabs.h"

namespace gateway {

class MapCodeDialog : public EditDialog {
 public:
  // Saves the entered code (GBK) for the item.
  using Saver = std::function<EditResult(const std::string& code)>;

  MapCodeDialog(const MapTab& tab, const MapItem& item, Saver saver, OperatorMessages& messages,
                QWidget* parent = nullptr);

  QLineEdit* code() const { return code_; }

 protected:
  EditResult Save() override;

 private:
  Saver saver_;
  QLineEdit* code_;
};

}  // namespace gateway
