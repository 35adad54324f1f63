// The window's operator messages: a box over `parent` that does not hold up the caller
// (the polling thread's reports and the login wait go on while it is shown).
#pragma once

#include <QString>
#include <QWidget>

namespace driver {

void ShowMessage(QWidget* parent, const QString& text, const QString& caption);

}  // namespace driver
