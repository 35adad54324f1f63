/*
 * Collects a basis and a code range for bulk clearing the mapping codes of one map tab, then hands
 * them to the given saver. Each basis of the tab gets a radio button whose id is its index in
 * tab.bases, so checkedId indexes that list directly. When the chosen basis is kAll, the range is
 * hidden and the warning shown; for any other basis it is the reverse. Save converts both codes to
 * GBK and returns the saver's result.
 */
#include "gateway/console/clear_codes_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>

#include "exchange/gbk.h"

namespace gateway {

ClearCodesDialog::ClearCodesDialog(const MapTab& tab, Saver saver, OperatorMessages& messages,
                                   QWidget* parent)
    : EditDialog(QString::fromUtf8(tab.batch_label) + QString::fromUtf8("-->批量清空映射编码"),
                 messages, parent),
      tab_(tab),
      saver_(std::move(saver)) {
  auto* choices = new QGroupBox(QString::fromUtf8("<基准编码>"), this);
  auto* choice_row = new QHBoxLayout(choices);
  for (size_t i = 0; i < tab.bases.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(tab.bases[i].caption), choices);
    bases_.addButton(radio, static_cast<int>(i));
    choice_row->addWidget(radio);
  }
  // The first basis is checked by default, which needs at least one basis in the tab.
  bases_.button(0)->setChecked(true);

  range_ = new QGroupBox(QString::fromUtf8("<编码范围>"), this);
  from_ = new QLineEdit(this);
  from_->setObjectName("fromCode");
  to_ = new QLineEdit(this);
  to_->setObjectName("toCode");
  auto* range = new QFormLayout(range_);
  range->addRow(QString::fromUtf8("起始编码："), from_);
  range->addRow(QString::fromUtf8("终止编码："), to_);
  warning_ = new QLabel(QString::fromUtf8("谨慎操作：将清空全部映射编码！！！"), this);
  warning_->setStyleSheet("QLabel { color: #c00000; font-weight: bold; }");

  body()->addWidget(choices);
  body()->addWidget(range_);
  body()->addWidget(warning_);
  body()->addWidget(
      new QLabel(QString::fromUtf8("说明：只对当前映射编码非空的项目批量清空编码"), this));
  // idClicked fires only on clicks, so ShowFields is also called once here to set the first state.
  connect(&bases_, &QButtonGroup::idClicked, this, [this] { ShowFields(); });
  ShowFields();
  from_->setFocus();
}

void ClearCodesDialog::ChooseBasis(int index) {
  // setChecked does not emit idClicked, hence the explicit ShowFields.
  bases_.button(index)->setChecked(true);
  ShowFields();
}

void ClearCodesDialog::ShowFields() {
  const bool all = tab_.bases[bases_.checkedId()].basis == ClearBasis::kAll;
  range_->setVisible(!all);
  warning_->setVisible(all);
}

EditResult ClearCodesDialog::Save() {
  // Both range codes are passed even when the basis is kAll and the fields are hidden.
  return saver_(tab_.bases[bases_.checkedId()].basis, exchange::ToGbk(from_->text().toStdString()),
                exchange::ToGbk(to_->text().toStdString()));
}

}  // namespace gateway
