/*
 * Gives each test a fresh temporary folder holding copies of built programs, converts the folder's
 * files between UTF-8 and GBK, and starts programs in it with posix_spawn. Each pid that Start
 * launches is kept in started_ until WaitExit collects it, and Stop only signals pids still in
 * that list. The destructor stops every process still listed before it removes the folder.
 */
#include "support/program_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "exchange/gbk.h"

extern char** environ;

namespace testing_support {
namespace fs = std::filesystem;

// The environment variable takes precedence over the path fixed at build time.
std::string BuiltProgramDir() {
  const char* dir = std::getenv("KELMAR_PROGRAM_DIR");
  return dir != nullptr ? dir : KELMAR_PROGRAM_DIR_BUILT;
}

std::string SourceDir() {
  const char* dir = std::getenv("KELMAR_SOURCE_DIR");
  return dir != nullptr ? dir : KELMAR_SOURCE_DIR_BUILT;
}

ProgramFolder::ProgramFolder(const std::vector<std::string>& programs) {
  // mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the directory
  // it created.
  char pattern[] = "/tmp/kelmar-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  for (const auto& program : programs)
    fs::copy_file(fs::path(BuiltProgramDir()) / program, fs::path(path_) / program);
}

ProgramFolder::~ProgramFolder() {
  // Iterates over a copy, because Stop reaches WaitExit, which erases entries from started_.
  for (pid_t pid : std::vector<pid_t>(started_)) Stop(pid, 2000);
  std::error_code error;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, error);
}

std::string ProgramFolder::File(const std::string& relative) const {
  return path_ + "/" + relative;
}

void ProgramFolder::WriteConfig(const std::vector<std::string>& key_values) const {
  std::vector<std::string> lines{"[Configs]"};
  lines.insert(lines.end(), key_values.begin(), key_values.end());
  // For example, WriteConfig({"Port=9000"}) writes the two lines "[Configs]" and "Port=9000".
  WriteUtf8Lines("KelmarHand.ini", lines);
}

void ProgramFolder::WriteUtf8Lines(const std::string& relative,
                                   const std::vector<std::string>& lines) const {
  fs::path file = File(relative);
  fs::create_directories(file.parent_path());
  exchange::Lines gbk;
  for (const auto& line : lines) gbk.push_back(exchange::ToGbk(line));
  if (!exchange::WriteLines(file, gbk)) throw std::runtime_error("cannot write " + file.string());
}

std::vector<std::string> ProgramFolder::ReadUtf8Lines(const std::string& relative) const {
  exchange::Lines lines;
  // The result of ReadLines is ignored, so a missing file yields an empty vector.
  exchange::ReadLines(File(relative), lines);
  std::vector<std::string> utf8;
  for (const auto& line : lines) utf8.push_back(exchange::ToUtf8(line));
  return utf8;
}

std::string ProgramFolder::GatewayLogUtf8() const {
  std::string text;
  std::error_code error;
  if (!fs::exists(File("Log"), error)) return text;
  // Concatenates whatever files Log holds, in the order directory_iterator yields them.
  for (const auto& entry : fs::directory_iterator(File("Log"), error)) {
    std::string content;
    exchange::ReadFile(entry.path(), content);
    text += exchange::ToUtf8(content);
  }
  return text;
}

pid_t ProgramFolder::Start(const std::string& program, const std::vector<std::string>& arguments) {
  std::string exe = File(program);
  std::vector<std::string> args{exe};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv[0] is the full path of the program in this folder.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = File(program + ".out");
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // The dup2 runs after the open, so standard error follows standard output into the same ".out"
  // file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn adds nothing to started_.
  if (rc != 0) throw std::runtime_error("cannot start " + exe);
  started_.push_back(pid);
  return pid;
}

int ProgramFolder::WaitExit(pid_t pid, int limit_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    int status = 0;
    // Polls without blocking every 10 ms until the deadline; a limit of 0 checks just once.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
      return status;
    }
    // A waitpid error returns -1 and leaves the pid in started_.
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ProgramFolder::Stop(pid_t pid, int limit_ms) {
  if (std::find(started_.begin(), started_.end(), pid) == started_.end()) return -1;
  // When the signal cannot be sent, a single check for an already ended child follows.
  if (::kill(pid, SIGTERM) != 0) return WaitExit(pid, 0);
  int status = WaitExit(pid, limit_ms);
  // SIGKILL is sent only after the SIGTERM wait timed out, followed by up to 2 s more of waiting.
  if (status == -1 && ::kill(pid, SIGKILL) == 0) status = WaitExit(pid, 2000);
  return status;
}

bool ProgramFolder::IsRunning(pid_t pid) const {
  // A child that ended but was not collected yet is a zombie: not running.
  std::string state;
  std::string content;
  // The state letter comes two characters after the last ")", which closes the command name. For
  // example, "1234 (Orvex) Z ..." gives 'Z', so the result is false; a pid without a /proc entry
  // is also false.
  if (!exchange::ReadFile("/proc/" + std::to_string(pid) + "/stat", content)) return false;
  size_t close = content.rfind(')');
  return close != std::string::npos && close + 2 < content.size() && content[close + 2] != 'Z';
}

}  // namespace testing_support
