// The console's simulation test: a request typed by the operator goes through command
// processing as if a handheld on slot n had sent it, without the radio driver. The request
// is saved as the slot's request file and read back, so the test sees exactly what a real
// request of that slot would; no reply file is written and nothing is sent to the driver.
#pragma once

#include <string>

#include "exchange/text_lines.h"

namespace gateway {

class CommandProcessor;
class Database;
class Logger;

struct SimulationOutcome {
  enum class Status {
    kDone,         // processed; `reply` holds the reply lines
    kEmpty,        // the request is blank: nothing touched
    kTokenFailed,  // reading or storing the token failed: nothing processed
    kFileFailed,   // the request file could not be written or read back
  };
  Status status = Status::kDone;
  std::string error;      // GBK: the message for the operator when not done
  exchange::Lines reply;  // the reply lines (GBK) when done
};

// The slot of the console's slot list entry: the entry as a number, 1 when it is none.
int SimulationSlot(const std::string& entry);

// Runs the test for `request` (GBK lines) on `slot`. With `update_token`, every handheld's
// stored login token first becomes the POS's current accessToken from the local cache
// (empty when the cache has none). The reply lines are also logged after the line
// "模拟测试回复：", so the operator reads them in the log view.
SimulationOutcome RunSimulationTest(Database& db, CommandProcessor& processor, Logger& log,
                                    const std::string& site_folder, const exchange::Lines& request,
                                    int slot, bool update_token);

}  // namespace gateway
