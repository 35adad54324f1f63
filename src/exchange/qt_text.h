// GBK text to and from Qt's strings, for the two programs' windows: text inside the system
// is GBK, Qt shows and edits UTF-16.
#pragma once

#include <QString>
#include <string>

#include "exchange/gbk.h"

namespace exchange {

inline QString Utf(const std::string& gbk) {
  return QString::fromStdString(ToUtf8(gbk));
}

inline std::string Gbk(const QString& text) {
  return ToGbk(text.toStdString());
}

}  // namespace exchange
