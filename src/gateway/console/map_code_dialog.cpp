#include "gateway/console/map_code_dialog.h"

#include <QFormLayout>
#include <QLabel>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"

namespace gateway {
namespace {

using exchange::Utf;

}  // namespace

MapCodeDialog::MapCodeDialog(const MapTab& tab, const MapItem& item, Saver saver,
                             OperatorMessages& messages, QWidget* parent)
    : EditDialog(QString::fromUtf8("映射编码设置"), messages, parent), saver_(std::move(saver)) {
  code_ = new QLineEdit(Utf(item.handzr_code), this);
  code_->setObjectName("mapCode");
  auto* form = new QFormLayout;
  form->addRow(QString::fromUtf8(tab.code_caption), new QLabel(Utf(item.old_code), this));
  form->addRow(QString::fromUtf8(tab.name_caption), new QLabel(Utf(item.old_name), this));
  form->addRow(QString::fromUtf8("映射编码："), code_);
  body()->addLayout(form);
  code_->setFocus();
  code_->selectAll();
}

EditResult MapCodeDialog::Save() {
  return saver_(exchange::ToGbk(code_->text().toStdString()));
}

}  // namespace gateway
