// The driver's settings file <driver file>.dat as the installer's commands and the
// gateway's check read it: the plain lines of its negated bytes, or the fault that keeps
// it from being read. A file that is there but cannot be read as the driver's settings is
// a fault to name, never a file without mappings: the driver would not open the ports an
// installer mapped in it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "exchange/text_lines.h"

namespace exchange {

struct DriverSettingsText {
  enum class Fault {
    kNone,         // read: `lines` holds its plain lines
    kMissing,      // no file: every setting has its default (no fault)
    kSymlink,      // a symbolic link in the file's place (never followed)
    kNotRegular,   // a FIFO, a device, a folder, ...
    kTooLarge,     // larger than any settings file
    kUnreadable,   // `error` tells why
    kNotSettings,  // line `bad_line` is no "[key] ==value" line
  };
  Fault fault = Fault::kMissing;
  int error = 0;        // kUnreadable: the errno value
  size_t bad_line = 0;  // kNotSettings: the first line that is none, from 1
  bool plain = false;   // kNotSettings: the bytes are such lines as they stand, not negated
  Lines lines;          // kNone: the plain lines

  // True when the settings can be used: read, or missing (the defaults).
  bool usable() const { return fault == Fault::kNone || fault == Fault::kMissing; }
};

// Reads the settings file at `path`, a symbolic link there not followed. Its bytes, each
// stored as its 256-complement, must give lines "[key] ==value" (blanks may stand before
// the "=="; empty lines are allowed): anything else is not the driver's file.
DriverSettingsText ReadDriverSettings(const std::string& path);

// The value of the first line that holds "[key]", after that line's first "==" (as the
// driver reads it); the line without a "==" gives nothing, and so do no line and a
// settings text that is not usable.
std::optional<std::string> DriverSetting(const DriverSettingsText& text, const std::string& key);

}  // namespace exchange
