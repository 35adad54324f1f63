// linkprobe: talks to a running gateway the way the radio driver does, without radio
// hardware. It binds an endpoint in the program folder, sends the handshake, then sends
// each request of a script (UTF-8; requests separated by blank lines, the first line of each
// is the header such as "XGMM 001"; a line "@slot N" chooses the slot, "@ping" pings) and
// prints the reply lines. Useful to check a gateway installation from a shell.
//
//   linkprobe <program folder> <gateway endpoint> <script>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "driver/admin/driver_link.h"
#include "driver/translate/operate_file.h"
#include "exchange/gbk.h"
#include "exchange/link.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: linkprobe <program folder> <gateway endpoint> <script>\n");
    return 2;
  }
  std::string folder = argv[1];
  int64_t gateway = std::atoll(argv[2]);
  std::ifstream script(argv[3]);
  if (!script) {
    std::fprintf(stderr, "linkprobe: cannot read %s\n", argv[3]);
    return 1;
  }
  const int64_t own = ::getpid();
  std::string error;
  auto endpoint = exchange::LinkEndpoint::Bind(folder, std::to_string(own), &error);
  if (!endpoint) {
    std::fprintf(stderr, "linkprobe: %s\n", error.c_str());
    return 1;
  }
  exchange::ThreadQueue queue;
  driver::DriverLink link(folder, own, gateway);
  link.AttachPollingQueue(&queue);
  driver::TOperateFile operate(folder, link.gateway(), queue);
  bool stop = false;
  std::thread pump([&] {
    while (!stop)
      if (auto message = endpoint->Wait(20)) link.OnMessage(*message);
  });
  link.Announce();

  int64_t slot = 1;
  exchange::Lines request;
  auto send = [&] {
    if (request.empty()) return;
    std::cout << "  -> slot " << slot << ": " << exchange::ToUtf8(request.front()) << "\n";
    for (size_t i = 1; i < request.size(); ++i)
      std::cout << "           " << exchange::ToUtf8(request[i]) << "\n";
    for (const auto& line : operate.Exchange(slot, request))
      std::cout << "  <- " << exchange::ToUtf8(line) << "\n";
    std::cout << std::flush;
    request.clear();
  };
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("@slot ", 0) == 0) {
      send();
      slot = std::atoll(line.c_str() + 6);
    } else if (line == "@ping") {
      send();
      std::cout << "  ping: " << (operate.Ping() ? "answered" : "no answer") << "\n" << std::flush;
    } else if (line.empty()) {
      send();
    } else {
      request.push_back(exchange::ToGbk(line));
    }
  }
  send();
  stop = true;
  pump.join();
  return 0;
}
