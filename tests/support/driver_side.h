// The driver's end of the link for a test of the real gateway: a driverprobe process (the
// driver's real DriverLink and TOperateFile) running from the program folder under the
// driver's file name, so that the gateway accepts it as its driver, driven through pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/link.h"
#include "exchange/text_lines.h"

namespace testing_support {

class ProgramFolder;

class DriverSide {
 public:
  // Copies driverprobe into `folder` as `program` (the folder's driver file, "Orvex" by
  // default) unless it is there, starts it with the gateway's endpoint and waits until its
  // endpoint is bound. Throws when it does not start.
  DriverSide(const ProgramFolder& folder, int64_t gateway, const std::string& program = "Orvex");
  // Ends the probe (end of its input, then SIGKILL after a while).
  ~DriverSide();
  DriverSide(const DriverSide&) = delete;
  DriverSide& operator=(const DriverSide&) = delete;

  // The probe's process id, which is its endpoint number.
  pid_t pid() const { return pid_; }
  int64_t endpoint() const { return pid_; }

  // The handshake.
  void Announce();
  // A whole request exchange (GBK lines, the first the header): the reply's text lines or
  // the busy text. The time the probe measured for it is kept in last_exchange_us().
  exchange::Lines Exchange(int64_t slot, const exchange::Lines& request);
  double last_exchange_us() const { return last_exchange_us_; }
  // Writes the request file and announces it, without waiting for the reply.
  void Send(int64_t slot, const exchange::Lines& request);
  // Waits for a reply with this header (TOperateFile::AwaitReply).
  bool AwaitReply(const std::string& header, exchange::Lines& reply,
                  std::chrono::milliseconds timeout);
  bool Ping(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Posts a message to the gateway from the probe's process.
  void Post(const exchange::LinkMessage& message);
  // Asks the gateway to close, as a driver that ends does.
  void RequestGatewayClose();
  // Ends the probe at once with SIGKILL, as a crashed driver, and collects it; pid() keeps
  // the number it had.
  void Kill();

  // Every message that arrived, in order, with its sender.
  std::vector<exchange::LinkMessage> Received();
  // How often the gateway answered the login check (WM_LINK 10).
  int login_answers();

 private:
  // Sends one command line and returns the probe's answer line.
  std::string Command(const std::string& line);
  void ReadOutput();

  pid_t pid_ = -1;
  bool running_ = false;  // started and not yet collected
  int input_ = -1;
  int output_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::deque<std::string> answers_;              // guarded by mutex_
  std::vector<exchange::LinkMessage> received_;  // guarded by mutex_
  bool ended_ = false;                           // guarded by mutex_
  double last_exchange_us_ = 0;
};

}  // namespace testing_support
