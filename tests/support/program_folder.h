// A fresh program folder in a temporary directory with copies of the real binaries, as a
// restaurant PC has one; several can run side by side. Removed (with every process it
// started) when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "exchange/text_lines.h"

namespace testing_support {

// Folder where the build put the programs (the environment's KELMAR_PROGRAM_DIR first).
std::string BuiltProgramDir();
// The project's source folder (the environment's KELMAR_SOURCE_DIR first).
std::string SourceDir();

class ProgramFolder {
 public:
  // Copies the named programs of the build (for example "KelmarHand", "Orvex").
  explicit ProgramFolder(const std::vector<std::string>& programs = {});
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& relative) const;

  // Writes KelmarHand.ini (section Configs) from UTF-8 "Key=Value" lines, stored in GBK.
  void WriteConfig(const std::vector<std::string>& key_values) const;
  // Writes a GBK file of lines given in UTF-8 (folders are created).
  void WriteUtf8Lines(const std::string& relative, const std::vector<std::string>& lines) const;
  // Reads a GBK file of lines and returns them in UTF-8; empty when missing.
  std::vector<std::string> ReadUtf8Lines(const std::string& relative) const;
  // Whole text of today's gateway log, UTF-8.
  std::string GatewayLogUtf8() const;

  // Starts a program of this folder with arguments; its output goes to `<name>.out`.
  pid_t Start(const std::string& program, const std::vector<std::string>& arguments);
  // Ends a started process: SIGTERM, a wait up to `limit_ms`, then SIGKILL. Returns its
  // exit status (as from waitpid) or -1; a process already collected is left alone (-1).
  int Stop(pid_t pid, int limit_ms = 5000);
  // Waits for a started process to end on its own; its status or -1 after `limit_ms`.
  int WaitExit(pid_t pid, int limit_ms);
  bool IsRunning(pid_t pid) const;

 private:
  std::string path_;
  // Started and not collected yet. A collected process id is free for the system to give
  // to another program (another test's), so it is never signalled again.
  std::vector<pid_t> started_;
};

}  // namespace testing_support
