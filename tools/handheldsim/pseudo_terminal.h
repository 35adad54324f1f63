// A pseudo-terminal pair standing in for a base station's serial line: the simulator
// keeps the master side, the driver opens the slave side's path as its COM port.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace handheldsim {

class PseudoTerminal {
 public:
  // Opens a new pair; null with the reason in `error` on failure. The slave side is made
  // raw and kept open here, so the line stays up while the driver reopens it.
  static std::unique_ptr<PseudoTerminal> Create(std::string* error);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Path of the slave side, e.g. /dev/pts/7.
  const std::string& slave_path() const { return slave_path_; }
  int master_fd() const { return master_; }

  // Writes all bytes to the driver's side (waiting while the line is full).
  void Write(std::string_view bytes);
  // Reads what the driver wrote, waiting up to `timeout_ms` for the first byte; empty when
  // nothing came.
  std::string Read(int timeout_ms);
  // Whether the driver has written something not read yet.
  bool Pending() const;

 private:
  PseudoTerminal(int master, int slave, std::string path)
      : master_(master), slave_(slave), slave_path_(std::move(path)) {}
  int master_;
  int slave_;
  std::string slave_path_;
};

}  // namespace handheldsim
