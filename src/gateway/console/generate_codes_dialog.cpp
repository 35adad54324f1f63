/*
 * Builds a radio choice of the tab's sources and two field groups: one for cutting a POS code
 * between an after-text and a before-text, one for a prefix and start number. Only the group that
 * suits the checked source is shown. Save uses the checked button's id as an index into
 * tab_.sources and passes that source and all four fields, in GBK, to the saver. The MapTab is
 * held by reference and must outlive the dialog.
 */
#include "gateway/console/generate_codes_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

#include "exchange/gbk.h"

namespace gateway {
namespace {

// The text goes through UTF-8 to GBK, the encoding the request fields carry.
std::string Gbk(const QLineEdit* edit) {
  return exchange::ToGbk(edit->text().toStdString());
}

}  // namespace

GenerateCodesDialog::GenerateCodesDialog(const MapTab& tab, Saver saver, OperatorMessages& messages,
                                         QWidget* parent)
    : EditDialog(QString::fromUtf8(tab.batch_label) + QString::fromUtf8("-->批量生成映射编码"),
                 messages, parent),
      tab_(tab),
      saver_(std::move(saver)) {
  auto* choices = new QGroupBox(QString::fromUtf8("<源基准编码>"), this);
  auto* choice_row = new QHBoxLayout(choices);
  for (size_t i = 0; i < tab.sources.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(tab.sources[i].caption), choices);
    // Each button's id is its index in tab.sources; ShowFields and Save depend on this to look the
    // source up.
    sources_.addButton(radio, static_cast<int>(i));
    choice_row->addWidget(radio);
  }
  // Checking the first source makes checkedId valid before ShowFields runs, so tab.sources must
  // not be empty.
  sources_.button(0)->setChecked(true);

  cut_group_ = new QGroupBox(QString::fromUtf8("<批量生成编码规则>"), this);
  after_ = new QLineEdit(this);
  after_->setObjectName("afterText");
  before_ = new QLineEdit(this);
  before_->setObjectName("beforeText");
  auto* cut = new QHBoxLayout(cut_group_);
  cut->addWidget(new QLabel(QString::fromUtf8("基准编码"), this));
  cut->addWidget(after_);
  cut->addWidget(new QLabel(QString::fromUtf8("字符后编码   至"), this));
  cut->addWidget(new QLabel(QString::fromUtf8("基准编码"), this));
  cut->addWidget(before_);
  cut->addWidget(new QLabel(QString::fromUtf8("字符前编码"), this));

  numbered_group_ = new QGroupBox(QString::fromUtf8("<自定义生成编码规则>"), this);
  prefix_ = new QLineEdit(this);
  prefix_->setObjectName("prefix");
  start_ = new QLineEdit(this);
  start_->setObjectName("startNumber");
  auto* numbered = new QFormLayout(numbered_group_);
  numbered->addRow(QString::fromUtf8("前缀编码："), prefix_);
  numbered->addRow(QString::fromUtf8("起始编号："), start_);

  body()->addWidget(choices);
  body()->addWidget(cut_group_);
  body()->addWidget(numbered_group_);
  body()->addWidget(
      new QLabel(QString::fromUtf8("说明：只对当前映射编码为空的项目批量生成编码"), this));
  connect(&sources_, &QButtonGroup::idClicked, this, [this] { ShowFields(); });
  ShowFields();
  // The cursor starts in the first field of whichever group is visible.
  if (tab.sources[0].source == CodeSource::kNumbered)
    prefix_->setFocus();
  else
    after_->setFocus();
}

void GenerateCodesDialog::ChooseSource(int index) {
  sources_.button(index)->setChecked(true);
  ShowFields();
}

void GenerateCodesDialog::ShowFields() {
  const bool numbered = tab_.sources[sources_.checkedId()].source == CodeSource::kNumbered;
  cut_group_->setVisible(!numbered);
  numbered_group_->setVisible(numbered);
}

EditResult GenerateCodesDialog::Save() {
  // Fields of the hidden group are passed too, holding whatever was typed there.
  return saver_({tab_.sources[sources_.checkedId()].source, Gbk(after_), Gbk(before_), Gbk(prefix_),
                 Gbk(start_)});
}

}  // namespace gateway
