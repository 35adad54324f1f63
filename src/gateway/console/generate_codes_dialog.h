// The dialog "<group>-->批量生成映射编码": codes for the group's items that have none, from
// a POS code (cut after an after-text and before a before-text) or from a prefix and a
// running number; the fields shown follow the chosen source.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <functional>

#include "gateway/console/edit_dialog.h"
#include "gateway/console/map_tabs.h"

namespace gateway {

struct GenerateRequest {
  CodeSource source;
  std::string after_text, before_text, prefix, start_number;  // GBK, as entered
};

class GenerateCodesDialog : public EditDialog {
 public:
  using Saver = std::function<EditResult(const GenerateRequest&)>;

  GenerateCodesDialog(const MapTab& tab, Saver saver, OperatorMessages& messages,
                      QWidget* parent = nullptr);

  // Chooses the source of the given index (in the tab's order).
  void ChooseSource(int index);
  QLineEdit* after_text() const { return after_; }
  QLineEdit* before_text() const { return before_; }
  QLineEdit* prefix() const { return prefix_; }
  QLineEdit* start_number() const { return start_; }

 protected:
  EditResult Save() override;

 private:
  void ShowFields();

  const MapTab& tab_;
  Saver saver_;
  QButtonGroup sources_;
  QGroupBox* cut_group_;
  QGroupBox* numbered_group_;
  QLineEdit* after_;
  QLineEdit* before_;
  QLineEdit* prefix_;
  QLineEdit* start_;
};

}  // namespace gateway
