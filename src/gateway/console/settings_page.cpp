/*
 * Builds the settings page from three tables of keys (text fields, check boxes, number boxes) plus
 * three fixed lists, and moves values between those controls and a Config through pointers to
 * Config members. The constructor creates each control, names it by its ini key and files it in a
 * map under that key. Show and Values then look controls up by the same keys with at(), so a table
 * entry without a control would throw. Show converts GBK text with Utf for display and Values
 * converts back with Gbk, writing over a copy of a base Config.
 */
#include "gateway/console/settings_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "exchange/gbk.h"
#include "exchange/qt_text.h"
#include "gateway/core/log_retention.h"

namespace gateway {
namespace {

using exchange::Gbk;
using exchange::Utf;

// One text key: the ini key name (also the control's object name and its key in texts_) and the
// Config member it edits.
struct TextKey {
  const char* key;
  const char* caption;
  std::string Config::*field;
};
const TextKey kTextKeys[] = {
    {"ServerIP", "服务器地址：", &Config::server_ip},
    {"ServerName", "数据库用户名：", &Config::server_name},
    {"ServerPassword", "数据库密码：", &Config::server_password},
    {"OrvexFileName", "无线接收程序名：", &Config::orvex_file_name},
    {"HandSetDefCode", "站点基站信道号：", &Config::hand_set_def_code},
};

// One check box key; its Config field holds 1 when checked and 0 otherwise, and `mapping` decides
// whether the box goes into the mapping group's grid or into the plain column below it.
struct CheckKey {
  const char* key;
  const char* caption;
  int Config::*field;
  bool mapping;  // in the group "<启用编码映射>"
};
const CheckKey kCheckKeys[] = {
    {"IsUseGoodsCodeSet", "菜品编码", &Config::is_use_goods_code_set, true},
    {"IsUseTCCodeSet", "套餐编码", &Config::is_use_tc_code_set, true},
    {"IsUseGoodsTypCodeSet", "菜类编码", &Config::is_use_goods_typ_code_set, true},
    {"IsUseTblCodeSet", "台位编码", &Config::is_use_tbl_code_set, true},
    {"IsUseBackCodeSet", "退菜理由编码", &Config::is_use_back_code_set, true},
    {"IsUseGiftCodeSet", "赠菜理由编码", &Config::is_use_gift_code_set, true},
    {"AutoRunOrvex", "开机自动启动本程序", &Config::auto_run_orvex, false},
    {"AutoOpenOrvex", "开启程序自动打开通讯监控", &Config::auto_open_orvex, false},
    {"ShowAllLogs", "显示全量日志", &Config::show_all_logs, false},
    {"AddGoodsMustKT", "下单必须先开台", &Config::add_goods_must_kt, false},
};

// One number key, shown as a spin box ranging from 0 to `maximum`, with the `zero` text shown in
// place of 0.
struct NumberKey {
  const char* key;
  const char* caption;
  const char* zero;  // what 0 means
  int Config::*field;
  int maximum;
};
const NumberKey kNumberKeys[] = {
    {"LogKeepDays", "日志保留天数：", "永久保留", &Config::log_keep_days, 36500},
    {"LogMaxMB", "日志上限(MB)：", "不限", &Config::log_max_mb, 1048576},
};

// Creates a combo box named after its ini key, holding the UTF-8 entries in the given order; for
// FormShowMode and PrnDefTicket the entry's index is what Config stores.
QComboBox* List(const char* name, std::initializer_list<const char*> entries, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  for (const char* entry : entries) list->addItem(QString::fromUtf8(entry));
  return list;
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
  auto* form = new QFormLayout;
  // The list has one entry and Show matches HandType by its text, so a model the list does not
  // hold leaves nothing selected (findText gives -1).
  hand_type_ = List("HandType", {"ZR-09-6.03A"}, this);
  show_mode_ = List("FormShowMode", {"正常界面", "最小化界面", "最大化界面"}, this);
  ticket_ = List("PrnDefTicket", {"消费明细单", "留台单"}, this);
  for (const TextKey& key : kTextKeys) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(key.key);
    texts_[key.key] = edit;
  }
  // operator[] finds this control only because the loop above created every kTextKeys entry; a key
  // missing from the table would insert a null pointer instead.
  texts_["ServerPassword"]->setEchoMode(QLineEdit::Password);
  // Rows are added one by one here, rather than from the table, so the combo boxes can sit between
  // the text fields.
  form->addRow(QString::fromUtf8("服务器地址："), texts_["ServerIP"]);
  form->addRow(QString::fromUtf8("数据库用户名："), texts_["ServerName"]);
  form->addRow(QString::fromUtf8("数据库密码："), texts_["ServerPassword"]);
  form->addRow(QString::fromUtf8("无线手持机型号："), hand_type_);
  form->addRow(QString::fromUtf8("无线接收程序名："), texts_["OrvexFileName"]);
  auto* channels = new QVBoxLayout;
  channels->addWidget(texts_["HandSetDefCode"]);
  channels->addWidget(
      new QLabel(QString::fromUtf8("(备注:不填默认全部信道号,多个信道号中间用逗号隔开)"), this));
  form->addRow(QString::fromUtf8("站点基站信道号："), channels);
  form->addRow(QString::fromUtf8("程序界面显示模式："), show_mode_);
  form->addRow(QString::fromUtf8("打印查询默认单据："), ticket_);
  // The special value text is shown whenever the box holds its minimum, which is 0.
  for (const NumberKey& key : kNumberKeys) {
    auto* number = new QSpinBox(this);
    number->setObjectName(key.key);
    number->setRange(0, key.maximum);
    number->setSpecialValueText(QString::fromUtf8(key.zero));
    numbers_[key.key] = number;
    form->addRow(QString::fromUtf8(key.caption), number);
  }

  auto* mapping = new QGroupBox(QString::fromUtf8("<启用编码映射>"), this);
  auto* mapping_grid = new QGridLayout(mapping);
  auto* others = new QVBoxLayout;
  int index = 0;
  // Mapping boxes fill a three-column grid left to right: the six mapping keys land at (0,0),
  // (0,1), (0,2), (1,0), (1,1), (1,2). `index` counts only mapping boxes, so the other boxes leave
  // no gaps in the grid.
  for (const CheckKey& key : kCheckKeys) {
    auto* box = new QCheckBox(QString::fromUtf8(key.caption), this);
    box->setObjectName(key.key);
    checks_[key.key] = box;
    if (key.mapping) {
      mapping_grid->addWidget(box, index / 3, index % 3);
      ++index;
    } else {
      others->addWidget(box);
    }
  }
  save_ = new QPushButton(QString::fromUtf8("保 存"), this);
  save_->setObjectName("saveSettingsButton");
  save_->setMinimumHeight(36);

  auto* column = new QVBoxLayout;
  column->addLayout(form);
  column->addWidget(mapping);
  column->addLayout(others);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(save_);
  column->addLayout(buttons);
  column->addStretch();
  // The stretch after the column keeps the controls at the left instead of widening with the
  // window.
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(column);
  layout->addStretch();
}

void SettingsPage::Show(const Config& config) {
  // at() throws for a key that has no control; the constructor added one for every table key.
  for (const TextKey& key : kTextKeys) texts_.at(key.key)->setText(Utf(config.*key.field));
  // Only exactly 1 checks a box; any other value shows unchecked, and Values then writes it back
  // as 0.
  for (const CheckKey& key : kCheckKeys) checks_.at(key.key)->setChecked(config.*key.field == 1);
  // A negative value in the file counts as the default; the page shows what counts.
  const LogRetention retention = RetentionFromSettings(config.log_keep_days, config.log_max_mb);
  // The resolved values are the ones shown, so saving through Values writes these numbers instead
  // of the negative ones that were read; setValue also clamps to the box's range.
  numbers_.at("LogKeepDays")->setValue(retention.keep_days);
  numbers_.at("LogMaxMB")->setValue(retention.max_mb);
  hand_type_->setCurrentIndex(hand_type_->findText(Utf(config.hand_type)));
  // An index outside the list, for example form_show_mode 5 with three entries, selects nothing
  // (-1), and Values then stores -1.
  show_mode_->setCurrentIndex(config.form_show_mode >= 0 &&
                                      config.form_show_mode < show_mode_->count()
                                  ? config.form_show_mode
                                  : -1);
  ticket_->setCurrentIndex(config.prn_def_ticket >= 0 && config.prn_def_ticket < ticket_->count()
                               ? config.prn_def_ticket
                               : -1);
}

// Text goes back through Gbk; combo indexes are stored as they are, -1 when nothing is selected.
Config SettingsPage::Values(const Config& base) const {
  Config config = base;
  for (const TextKey& key : kTextKeys) config.*key.field = Gbk(texts_.at(key.key)->text());
  for (const CheckKey& key : kCheckKeys)
    config.*key.field = checks_.at(key.key)->isChecked() ? 1 : 0;
  for (const NumberKey& key : kNumberKeys) config.*key.field = numbers_.at(key.key)->value();
  config.hand_type = Gbk(hand_type_->currentText());
  config.form_show_mode = show_mode_->currentIndex();
  config.prn_def_ticket = ticket_->currentIndex();
  return config;
}

}  // namespace gateway
