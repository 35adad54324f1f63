// Orvex --test: the radio test on one station port in the foreground, for installers
// surveying a site. The port is opened as the driver opens it (its device from Orvex.dat,
// with the serial lock, so a port the running driver holds is refused), the passes run
// with the configured wait time, and the statistics grid is printed after each pass.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>

#include "driver/admin/one_shot_command.h"
#include "driver/admin/settings_file.h"
#include "driver/admin/test_record.h"
#include "driver/admin/test_statistics.h"
#include "driver/radio/port_layer.h"
#include "driver/radio/radio_test.h"
#include "exchange/file_names.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

volatile sig_atomic_t stop_requested = 0;
void OnStop(int) {
  stop_requested = 1;
}

// Columns on a terminal: a Chinese character takes two places.
size_t DisplayWidth(const std::string& utf8) {
  size_t width = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Pad(const std::string& text, size_t width) {
  size_t shown = DisplayWidth(text);
  return text + std::string(shown < width ? width - shown : 1, ' ');
}

void PrintGrid(const TestStatistics& statistics) {
  constexpr size_t kWidth = 9;
  auto print_row = [&](const TestStatistics::Cells& cells) {
    std::string line;
    for (const std::string& cell : cells) line += Pad(cell, kWidth);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  };
  print_row(TestStatistics::HeaderTop());
  print_row(TestStatistics::HeaderBottom());
  for (const TestStatistics::Row& row : statistics.rows()) {
    TestStatistics::Cells cells = TestStatistics::CellsOf(row);
    cells[0] = exchange::ToUtf8(cells[0]);
    print_row(cells);
  }
  std::fflush(stdout);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RunTestCommand(const OneShotCommand& command) {
  const SettingsFile settings(
      exchange::JoinPath(command.site_folder, BaseName(command.executable) + ".dat"));
  const TDcj_Szxx values = ReadSettings(settings);

  RadioHooks hooks;
  PortLayer layer([&](const std::string& name) { return DevicePathOf(settings, name); }, hooks);
  layer.set_wait_time(values.wait_time_ms);
  std::vector<TMComDcj> ports(1);
  ports[0].PortName = command.port;
  layer.OpenPort(ports[0]);
  if (ports[0].Handle == nullptr) {
    std::fprintf(stderr, "Orvex: %s\n",
                 PortFailureText(command.port, layer.last_failure(),
                                 "test from the driver's window, or stop the gateway first")
                     .c_str());
    return 1;
  }

  std::vector<std::string> numbers;
  for (int handheld : command.handhelds) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", handheld);
    numbers.push_back(text);
  }
  SharedStatistics statistics;
  statistics.Reset(numbers);
  RadioTest test(layer, statistics);
  test.Choose(command.port, numbers);

  // An interrupt ends the test after the pass under way, with its grid printed.
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::printf("Radio test on %s (%s), %zu handheld(s), wait time %d ms\n", command.port.c_str(),
              ports[0].Handle->device().c_str(), numbers.size(), values.wait_time_ms);
  int pass = 0;
  while (pass < command.passes && !stop_requested) {
    test.RunPass(ports);
    ++pass;
    std::printf("\nPass %d of %d\n", pass, command.passes);
    PrintGrid(statistics.Snapshot());
  }
  if (stop_requested) std::printf("\nStopped after pass %d of %d\n", pass, command.passes);
  layer.ClosePorts(ports);

  if (command.save) {
    try {
      std::printf(
          "Saved %s\n",
          SaveTestRecord(command.site_folder, statistics.Snapshot(), CurrentLocalTime()).c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Orvex: %s\n", error.what());
      return 1;
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace driver
