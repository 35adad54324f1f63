// The device files the gateway writes for a site, built for simulated stations: 基站.TXT
// with a line "<id> <port>" per station and 点菜机.TXT with a line "<NNN> <id>" per
// handheld; the stations get the ids 1, 2, ... in the order they are added.
#pragma once

#include <string>

#include "exchange/text_lines.h"

namespace handheldsim {

class DeviceFiles {
 public:
  void AddStation(const std::string& port);
  // A handheld of the station added last.
  void AddHandheld(int number);
  // Writes both files into the exchange folder (created when missing); false on failure.
  bool Write(const std::string& exchange_folder) const;

 private:
  std::string id_;
  exchange::Lines stations_;
  exchange::Lines handhelds_;
};

}  // namespace handheldsim
