// The one-shot commands of the driver's command line, for installers and tests: a data
// download (--download) or a radio test (--test) on one station port, run in the
// foreground while no running driver of the folder holds that port.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "driver/radio/port_layer.h"

namespace driver {

struct OneShotCommand {
  std::string site_folder;            // ends with '/'
  std::string executable;             // the driver's full path (settings and error log names)
  std::string port;                   // the station port name, e.g. "COM1"
  std::vector<int> handhelds;         // chosen handheld numbers, in the order given
  std::vector<std::string> contents;  // download: content names (UTF-8); empty: the default set
  int passes = 1;                     // test: number of passes
  bool save = false;                  // test: write the HTML record at the end
};

// Parses a handheld list such as "1,2,5-8" into 1, 2, 5, 6, 7, 8: numbers of 1 to 240,
// ranges low-high, in the order given, each number once. Nothing, with the reason in
// `error`, for an empty list, a bad number or a reversed range.
std::optional<std::vector<int>> ParseHandheldList(const std::string& text, std::string* error);

// Why the station port `port` of a one-shot command could not be opened, and what to do,
// for standard error: a name that maps to no device, a device that is not there, one the
// user may not open, one another program (such as the running driver of this folder)
// holds, or another failure with the system's reason. `holder_advice` ends the text for a
// held port ("stop it before the download").
std::string PortFailureText(const std::string& port, const PortLayer::OpenFailure& failure,
                            const std::string& holder_advice);

// The whole download; live progress on standard output. 0 when every chosen handheld shows
// the success status at the end, 1 otherwise (the reason on standard error).
int RunDownloadCommand(const OneShotCommand& command);

// The radio test; the statistics grid on standard output after each pass. 0 when the test
// ran, 1 when it could not (the reason on standard error).
int RunTestCommand(const OneShotCommand& command);

}  // namespace driver
