/*
 * Builds the mapping-code dialog on EditDialog. It shows the item's old code and name as labels
 * and an editable field prefilled with its current mapping code, with a red note under it that is
 * refreshed on every edit. Save converts the field's text to GBK and returns whatever EditResult
 * the caller's saver gives for it.
 */
#include "gateway/console/map_code_dialog.h"

#include <QFormLayout>
#include <QLabel>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace gateway {
namespace {

using exchange::Utf;

}  // namespace

MapCodeDialog::MapCodeDialog(const MapTab& tab, const MapItem& item, const std::string& hand_type,
                             Saver saver, OperatorMessages& messages, QWidget* parent)
    : EditDialog(QString::fromUtf8("映射编码设置"), messages, parent),
      group_type_(tab.type),
      hand_type_(hand_type),
      saver_(std::move(saver)) {
  code_ = new QLineEdit(Utf(item.handzr_code), this);
  code_->setObjectName("mapCode");
  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8(tab.code_caption), new QLabel(Utf(item.old_code), this));
  form->addRow(QString::fromUtf8(tab.name_caption), new QLabel(Utf(item.old_name), this));
  form->addRow(QString::fromUtf8("映射编码："), code_);
  body()->addLayout(form);
  cut_notice_ = new QLabel(this);
  cut_notice_->setObjectName("cutNotice");
  cut_notice_->setStyleSheet("color: #b00000;");
  body()->addWidget(cut_notice_);
  connect(code_, &QLineEdit::textChanged, this, [this] { ShowCutNotice(); });
  // Run once at construction so a stored code that is already too long shows its note before any
  // edit.
  ShowCutNotice();
  code_->setFocus();
  code_->selectAll();
}

void MapCodeDialog::ShowCutNotice() {
  // The code is kept as entered; the note tells what the handhelds will make of it.
  std::string notice =
      HandheldCutNotice(hand_type_, group_type_, exchange::ToGbk(code_->text().toStdString()));
  cut_notice_->setText(Utf(notice));
  cut_notice_->setVisible(!notice.empty());
}

EditResult MapCodeDialog::Save() {
  return saver_(exchange::ToGbk(code_->text().toStdString()));
}

}  // namespace gateway
