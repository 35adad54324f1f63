// driverprobe: the driver's end of the link in a process of its own, for tests of the real
// gateway. The gateway binds only to a process that runs this program folder's driver file
// and posts from the endpoint it announces, so a test copies this program into the folder
// under the driver's name and drives it through its standard input:
//
//   driverprobe <gateway endpoint> --probe
//
// It binds its endpoint (its process id), runs the driver's real DriverLink and TOperateFile,
// prints "ready", then takes one command per line and answers with one line (fields
// separated by tabs; request and reply lines are GBK, which never holds a tab or line end):
//   announce                       the handshake                  -> ok
//   exchange <slot>\t<line>...     a whole request                -> reply <us>\t<line>...
//   send <slot>\t<line>...         the request file and its notice -> ok
//   await <ms>\t<header>           AwaitReply                     -> await 1\t<line>... | await 0
//   ping <ms>                      the liveness ping              -> ping 1 | ping 0
//   post <msg> <wparam> <lparam>   a raw message to the gateway   -> ok
//   close                          asks the gateway to close      -> ok
// Every message that arrives is printed as "msg <msg> <wparam> <lparam> <sender>". End of
// input ends the probe. Started without --probe (as a gateway starts its driver) it ends at
// once.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "driver/admin/driver_link.h"
#include "driver/translate/operate_file.h"
#include "exchange/link.h"
#include "exchange/site_folders.h"

namespace {

std::mutex output_mutex;

// A gateway that closes terminates its driver right after posting WM_CLOSE: the probe
// reports what already arrived before it ends, so a test sees that message.
volatile sig_atomic_t terminated = 0;
void OnTerminate(int) {
  terminated = 1;
}

void Say(const std::string& line) {
  std::lock_guard lock(output_mutex);
  std::cout << line << '\n' << std::flush;
}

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

std::string JoinTabs(const exchange::Lines& lines) {
  std::string out;
  for (const auto& line : lines) out += "\t" + line;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[2], "--probe") != 0) return 0;
  const std::string folder = exchange::ExecutableFolder();
  const int64_t gateway = std::atoll(argv[1]);
  const int64_t own = ::getpid();
  std::string error;
  auto endpoint = exchange::LinkEndpoint::Bind(folder, std::to_string(own), &error);
  if (!endpoint) {
    std::fprintf(stderr, "driverprobe: %s\n", error.c_str());
    return 1;
  }
  exchange::ThreadQueue queue;
  driver::DriverLink link(folder, own, gateway);
  link.AttachPollingQueue(&queue);
  driver::TOperateFile operate(folder, link.gateway(), queue);
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  auto report = [](const exchange::LinkMessage& message) {
    Say("msg " + std::to_string(message.msg) + " " + std::to_string(message.wparam) + " " +
        std::to_string(message.lparam) + " " + std::to_string(message.sender));
  };
  bool stop = false;
  std::thread pump([&] {
    while (!stop) {
      if (terminated) {
        while (auto message = endpoint->Receive()) report(*message);
        std::_Exit(0);
      }
      auto message = endpoint->Wait(20);
      if (!message) continue;
      report(*message);
      link.OnMessage(*message);
    }
  });
  Say("ready");

  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> parts = SplitTabs(line);
    std::istringstream words(parts[0]);
    std::string command;
    words >> command;
    if (command == "announce") {
      link.Announce();
      Say("ok");
    } else if (command == "exchange") {
      int64_t slot = 0;
      words >> slot;
      exchange::Lines request(parts.begin() + 1, parts.end());
      auto start = std::chrono::steady_clock::now();
      exchange::Lines reply = operate.Exchange(slot, request);
      auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
      Say("reply " + std::to_string(micros) + JoinTabs(reply));
    } else if (command == "send") {
      int64_t slot = 0;
      words >> slot;
      operate.SendRequest(slot, exchange::Lines(parts.begin() + 1, parts.end()));
      Say("ok");
    } else if (command == "await") {
      int ms = 0;
      words >> ms;
      exchange::Lines reply;
      bool ok =
          parts.size() > 1 && operate.AwaitReply(parts[1], reply, std::chrono::milliseconds(ms));
      Say(ok ? "await 1" + JoinTabs(reply) : "await 0");
    } else if (command == "ping") {
      int ms = 0;
      words >> ms;
      Say(operate.Ping(std::chrono::milliseconds(ms)) ? "ping 1" : "ping 0");
    } else if (command == "post") {
      exchange::LinkMessage message;
      words >> message.msg >> message.wparam >> message.lparam;
      exchange::PostLinkMessage(folder, link.gateway().load(), message);
      Say("ok");
    } else if (command == "close") {
      link.RequestGatewayClose();
      Say("ok");
    } else {
      Say("error unknown command " + command);
    }
  }
  stop = true;
  queue.Quit();
  pump.join();
  return 0;
}
