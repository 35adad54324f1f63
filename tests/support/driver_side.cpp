/*
 * Starts a driverprobe process under the driver's file name in a program folder and drives it over
 * two pipes: each command goes down the probe's standard input as one line, and a reader thread
 * splits the probe's standard output into lines. Lines beginning "msg " become LinkMessage records
 * in received_; every other line is queued in answers_, and Command pairs each command it writes
 * with the oldest queued answer. The constructor consumes the probe's "ready" line before any
 * command is sent. The destructor closes the probe's input so the probe sees end of input, waits
 * for it to exit and kills it if it is still running.
 */
#include "support/driver_side.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/program_folder.h"
#include "support/wait.h"

extern char** environ;

namespace testing_support {
namespace {

// Every wait for a probe answer, including the startup "ready", gives up after this long.
constexpr auto kAnswerLimit = std::chrono::seconds(40);

// Splits at every tab, so "a\t\tb" gives three parts with an empty middle one and a line without
// tabs gives one part; the result is never empty, so parts[0] always exists.
std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = text.find('\t', start);
    parts.push_back(text.substr(start, tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

DriverSide::DriverSide(const ProgramFolder& folder, int64_t gateway, const std::string& program) {
  namespace fs = std::filesystem;
  fs::path exe = folder.File(program);
  // A file already at that path is left in place, and that file is what gets started.
  if (!fs::exists(exe)) fs::copy_file(fs::path(BuiltProgramDir()) / "driverprobe", exe);
  int to_probe[2], from_probe[2];
  // O_CLOEXEC keeps these ends out of any other spawned child; the probe still gets its ends,
  // because dup2 onto descriptors 0 and 1 yields descriptors without the flag.
  if (::pipe2(to_probe, O_CLOEXEC) != 0 || ::pipe2(from_probe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_probe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_probe[1], 1);
  std::string errors = folder.File(program + ".err");
  // The probe's standard error is appended to "<program>.err" in the folder, which is where its
  // bind failure is printed.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  std::string path = exe.string();
  std::string argument = std::to_string(gateway);
  std::string mode = "--probe";
  char* argv[] = {path.data(), argument.data(), mode.data(), nullptr};
  int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_probe[0]);
  ::close(from_probe[1]);
  input_ = to_probe[1];
  output_ = from_probe[0];
  if (rc != 0) {
    ::close(input_);
    ::close(output_);
    throw std::runtime_error("cannot start " + path);
  }
  running_ = true;
  reader_ = std::thread([this] { ReadOutput(); });
  std::unique_lock lock(mutex_);
  // A probe that ends, fails to answer in time or prints anything before "ready" is killed and
  // reported as not started.
  if (!answered_.wait_for(lock, kAnswerLimit, [&] { return !answers_.empty() || ended_; }) ||
      answers_.empty() || answers_.front() != "ready") {
    lock.unlock();
    // Kill comes before join, because the reader only ends when the probe's output closes.
    Kill();
    reader_.join();
    ::close(input_);
    ::close(output_);
    throw std::runtime_error("driverprobe did not start");
  }
  // Consuming "ready" here lets the first Command receive its own answer.
  answers_.pop_front();
}

DriverSide::~DriverSide() {
  // End of input ends the probe's command loop and then the process.
  if (input_ >= 0) ::close(input_);
  if (running_) {
    // Polls up to 5 s, collecting the probe once it exits; only a probe still running after that
    // is killed.
    bool ended = WaitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                           std::chrono::seconds(5));
    if (!ended) Kill();
  }
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) ::close(output_);
}

void DriverSide::Kill() {
  if (!running_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  running_ = false;
}

void DriverSide::ReadOutput() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(output_, buffer, sizeof buffer);
    // A read interrupted by a signal is retried; any other error, or end of file, ends the reader.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // One read can hold part of a line or several lines; an unfinished tail stays in pending until
    // the next read.
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::lock_guard lock(mutex_);
      // The probe's command answers start with "ready", "ok", "reply", "await", "ping" or "error",
      // never with "msg ", so messages and answers cannot be mixed up.
      if (line.rfind("msg ", 0) == 0) {
        std::istringstream fields(line.substr(4));
        exchange::LinkMessage message;
        fields >> message.msg >> message.wparam >> message.lparam >> message.sender;
        received_.push_back(message);
      } else {
        answers_.push_back(line);
      }
      answered_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  // ended_ lets a waiting Command or constructor stop at once when the probe's output has closed,
  // instead of waiting out kAnswerLimit.
  ended_ = true;
  answered_.notify_all();
}

std::string DriverSide::Command(const std::string& line) {
  // The line must hold no newline, or the probe reads two commands and later answers no longer
  // match their commands.
  std::string data = line + "\n";
  if (::write(input_, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    throw std::runtime_error("driverprobe is gone");
  std::unique_lock lock(mutex_);
  // Throws when no answer arrives within kAnswerLimit or the probe's output ends first.
  if (!answered_.wait_for(lock, kAnswerLimit, [&] { return !answers_.empty() || ended_; }) ||
      answers_.empty())
    throw std::runtime_error("driverprobe did not answer " + line);
  std::string answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void DriverSide::Announce() {
  Command("announce");
}

exchange::Lines DriverSide::Exchange(int64_t slot, const exchange::Lines& request) {
  std::string line = "exchange " + std::to_string(slot);
  for (const auto& part : request) line += "\t" + part;
  std::vector<std::string> parts = SplitTabs(Command(line));
  // The answer is "reply <us>\t<line>..."; substr(6) skips "reply ". For example, "reply 1520\tOK"
  // gives 1520 here and the lines {"OK"}.
  last_exchange_us_ = std::stod(parts[0].substr(6));
  return exchange::Lines(parts.begin() + 1, parts.end());
}

void DriverSide::Send(int64_t slot, const exchange::Lines& request) {
  std::string line = "send " + std::to_string(slot);
  for (const auto& part : request) line += "\t" + part;
  Command(line);
}

bool DriverSide::AwaitReply(const std::string& header, exchange::Lines& reply,
                            std::chrono::milliseconds timeout) {
  std::vector<std::string> parts =
      SplitTabs(Command("await " + std::to_string(timeout.count()) + "\t" + header));
  // "await 0" returns false and leaves reply untouched.
  if (parts[0] != "await 1") return false;
  reply.assign(parts.begin() + 1, parts.end());
  return true;
}

bool DriverSide::Ping(std::chrono::milliseconds timeout) {
  return Command("ping " + std::to_string(timeout.count())) == "ping 1";
}

void DriverSide::Post(const exchange::LinkMessage& message) {
  // The message's sender is not sent: the probe posts from its own endpoint.
  Command("post " + std::to_string(message.msg) + " " + std::to_string(message.wparam) + " " +
          std::to_string(message.lparam));
}

void DriverSide::RequestGatewayClose() {
  Command("close");
}

std::vector<exchange::LinkMessage> DriverSide::Received() {
  // Returns a copy taken under the lock, so callers can read while the reader thread appends.
  std::lock_guard lock(mutex_);
  return received_;
}

int DriverSide::login_answers() {
  int count = 0;
  for (const auto& message : Received())
    if (message.msg == exchange::kWmLink && message.lparam == exchange::kLinkLogin) ++count;
  return count;
}

}  // namespace testing_support
