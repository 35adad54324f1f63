// Qt's own texts in the two programs' windows in Chinese: the standard buttons of a message
// box ("确定", "取消", "是", "否"), and Qt's translation of its other texts, such as a text
// field's pop-up menu. For the windows only: include it where Qt Widgets is linked.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <utility>

namespace exchange {

// Loads Qt's Chinese translation (qtbase_zh_CN from the system's Qt translations, Debian's
// qt6-translations-l10n) into the application, whatever the desktop's language: the windows
// are Chinese. False when it is not installed; Qt's texts then stay English, and the message
// boxes' buttons are Chinese all the same (ChineseButtons).
inline bool InstallQtChinese(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

// Gives the standard buttons of `box` their Chinese texts.
inline void ChineseButtons(QMessageBox& box) {
  static const std::pair<QMessageBox::StandardButton, const char*> kTexts[] = {
      {QMessageBox::Ok, "确定"},
      {QMessageBox::Cancel, "取消"},
      {QMessageBox::Yes, "是"},
      {QMessageBox::No, "否"},
  };
  for (const auto& [button, text] : kTexts)
    if (QAbstractButton* shown = box.button(button)) shown->setText(QString::fromUtf8(text));
}

}  // namespace exchange
