// End-to-end timings of the radio driver.
//
//   radio_timing idle [seconds]      CPU share of one core used by a real Orvex polling
//                                    8 stations x 16 silent handhelds, with its network
//                                    message server listening (goal: under 3 %)
//   radio_timing latency [requests]  with the radio's 960 bytes a second: time from the last
//                                    byte of a request to the first byte of its first reply
//                                    screen, minus the gateway's own time, against the wire
//                                    time of that screen (goal: under 5 %)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/read_thread.h"
#include "driver/translate/station_translation.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "pseudo_terminal.h"
#include "sim_station.h"

namespace {

using Clock = std::chrono::steady_clock;
using handheldsim::PseudoTerminal;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string TempFolder(const char* tag) {
  std::string folder = std::filesystem::temp_directory_path().string() + "/radio-bench-" + tag +
                       "-" + std::to_string(::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/TXT");
  return folder;
}

// utime + stime of a process in clock ticks.
long long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// True when something accepts connections on 127.0.0.1:`port`.
bool Listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

int Idle(int seconds) {
  const std::string folder = TempFolder("idle");
  const std::string orvex = std::string(KELMAR_PROGRAM_DIR) + "/Orvex";
  std::filesystem::copy_file(orvex, folder + "/Orvex");
  std::vector<std::unique_ptr<handheldsim::SimStation>> stations;
  exchange::Lines station_lines, handheld_lines;
  for (int s = 1; s <= 8; ++s) {
    std::string error;
    auto station = handheldsim::SimStation::Create("COM" + std::to_string(s), &error);
    if (!station) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    station->Start();  // no handhelds in range: every poll goes unanswered
    driver::SettingsFile(folder + "/Orvex.dat")
        .WriteSetting(station->port_name(), station->device());
    station_lines.push_back(std::to_string(s) + " COM" + std::to_string(s));
    for (int h = 1; h <= 16; ++h) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", (s - 1) * 16 + h);
      handheld_lines.push_back(std::string(number) + " " + std::to_string(s));
    }
    stations.push_back(std::move(station));
  }
  exchange::WriteLines(folder + "/TXT/" + std::string(exchange::kStationFile), station_lines);
  exchange::WriteLines(folder + "/TXT/" + std::string(exchange::kHandheldFile), handheld_lines);

  pid_t pid = ::fork();
  if (pid == 0) {
    std::string program = folder + "/Orvex";
    ::execl(program.c_str(), program.c_str(), "1", nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up is not idle time
  const bool listening = Listening(6701);
  long long start_ticks = CpuTicks(pid);
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long long ticks = CpuTicks(pid) - start_ticks;
  double wall_s = Ms(Clock::now() - start) / 1000;
  size_t polls = 0;
  for (auto& station : stations) polls += station->DriverFrames().size();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  for (auto& station : stations) station->Stop();
  std::filesystem::remove_all(folder);
  double share =
      100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall_s;
  std::printf(
      "idle Orvex, 8 stations x 16 silent handhelds, message server %s, %.0f s: %.2f %% of "
      "one core (%zu polls sent)\n",
      listening ? "listening on 6701" : "NOT listening", wall_s, share, polls);
  return 0;
}

// Writes bytes at the radio's pace and returns the time the last one was written: from
// then on the driver has the whole request. (Waiting out a byte time after the last byte
// would start the clock late and hide up to a millisecond of the driver's work.)
Clock::time_point SendTimed(PseudoTerminal& line, const std::string& bytes) {
  auto next = Clock::now();
  Clock::time_point last = next;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) std::this_thread::sleep_until(next);
    line.Write(std::string_view(&bytes[i], 1));
    last = Clock::now();
    next += std::chrono::microseconds(1000000 / 960);
  }
  return last;
}

// Reads until a whole frame from the driver arrived; the time of its first byte.
driver::Bytes ReadFrame(PseudoTerminal& line, Clock::time_point* first_byte) {
  driver::Framer framer;
  bool started = false;
  for (;;) {
    pollfd wait{line.master_fd(), POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) return {};
    char byte;
    if (::read(line.master_fd(), &byte, 1) != 1) continue;
    if (!started && static_cast<uint8_t>(byte) == 0) {
      started = true;
      if (first_byte) *first_byte = Clock::now();
    }
    if (framer.Push(static_cast<uint8_t>(byte)) == driver::Framer::Result::kFrame)
      return framer.frame();
  }
}

int Latency(int requests) {
  using namespace driver;
  const std::string folder = TempFolder("latency");
  const std::string txt = folder + "/TXT";
  std::string error;
  auto line = PseudoTerminal::Create(&error);
  if (!line) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  exchange::WriteLines(txt + "/" + std::string(exchange::kStationFile), {"1 COM1"});
  exchange::WriteLines(txt + "/" + std::string(exchange::kHandheldFile), {"001 1"});

  std::atomic<int64_t> gateway_number{800000 + ::getpid() % 100000};
  auto gateway =
      exchange::LinkEndpoint::Bind(folder, std::to_string(gateway_number.load()), &error);
  RadioHooks hooks;
  PortLayer layer([&](const std::string&) { return line->slave_path(); }, hooks);
  std::vector<TMComDcj> ports(1);
  ports[0].PortName = "COM1";
  ports[0].Handhelds.resize(1);
  ports[0].Handhelds[0].Number = "001";
  TReadThread thread(std::move(ports), layer, hooks);

  std::mutex mutex;
  std::vector<double> gateway_ms;
  std::atomic<bool> stop{false};
  std::thread gateway_thread([&] {
    while (!stop) {
      auto message = gateway->Wait(50);
      if (!message || message->msg != exchange::kWmLink) continue;
      auto begin = Clock::now();
      exchange::Lines request;
      exchange::ReadLines(txt + "/" + exchange::RequestFileName(message->lparam), request);
      std::string text = "table " + request.back();
      text.resize(40, '.');
      exchange::WriteLines(txt + "/" + exchange::ReplyFileName(message->lparam),
                           {request.front(), text.substr(0, 20), text.substr(20)});
      // The gateway's part ends with its reply file; handing the notice to the station's
      // thread is the driver's main window's part.
      const double own_ms = Ms(Clock::now() - begin);
      {
        std::lock_guard lock(mutex);
        gateway_ms.push_back(own_ms);
      }
      thread.Post({exchange::kThreadReply, 0, message->lparam});
    }
  });
  thread.Resume([&](exchange::ThreadQueue& queue) -> std::unique_ptr<RequestTranslator> {
    return std::make_unique<StationTranslation>(folder, gateway_number, queue);
  });

  std::vector<double> added_ms;
  double wire_ms = 0;
  for (int i = 0; i < requests; ++i) {
    // Wait for our poll, answer with a one-packet query, time the reply's first byte.
    Bytes frame;
    do frame = ReadFrame(*line, nullptr);
    while (!frame.empty() && frame != ControlFrame(1, kCodePoll));
    if (frame.empty()) return std::fprintf(stderr, "no poll\n"), 1;
    char data[16];
    std::snprintf(data, sizeof data, "A%06d0001", i);
    Bytes request = SealFrame(Bytes("\x00\x01\xFE\x1A\xE5", 5) + "\x01\x01" + data);
    Clock::time_point sent = SendTimed(*line, request);
    Clock::time_point first;
    Bytes screen = ReadFrame(*line, &first);
    if (screen.size() < 8) return std::fprintf(stderr, "no reply screen\n"), 1;
    wire_ms = screen.size() * 1000.0 / 960.0;
    double gateway_time;
    {
      std::lock_guard lock(mutex);
      gateway_time = gateway_ms.back();
    }
    added_ms.push_back(Ms(first - sent) - gateway_time);
    line->Write(ControlFrame(1, kCodeAck));
  }
  stop = true;
  thread.Stop();
  gateway_thread.join();
  std::filesystem::remove_all(folder);
  std::sort(added_ms.begin(), added_ms.end());
  double median = added_ms[added_ms.size() / 2];
  double p95 = added_ms[added_ms.size() * 95 / 100];
  std::printf(
      "request to first reply byte, %d requests, driver's own time: median %.2f ms, p95 %.2f ms; "
      "wire time of the screen %.1f ms: median %.1f %%, p95 %.1f %% of it\n",
      requests, median, p95, wire_ms, 100 * median / wire_ms, 100 * p95 / wire_ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "idle") return Idle(argc > 2 ? std::atoi(argv[2]) : 60);
  if (mode == "latency") return Latency(argc > 2 ? std::atoi(argv[2]) : 100);
  std::fprintf(stderr, "usage: radio_timing idle [seconds] | latency [requests]\n");
  return 2;
}
