// End-to-end timing of a data download: a real Orvex --download sends the demo
// restaurant's data files (菜品, 菜品类别, 包房名称, 菜品套餐 with its contents, 客户要求,
// 退菜理由) to 1, 4 and 16 simulated handhelds whose station runs at the radio's 960 bytes a
// second in both directions, and the total time is set against the floor: the download's
// own pauses plus the air time of every frame that no pause covers (goal: within 5 %).
//
//   download_timing [handhelds...]   default 1 4 16
//
// The floor, for an exchange without a single repeat: the search sends each handheld the
// notice and gets its answer; each record is broadcast and followed by its pause (the
// record's air time runs inside the pause), then every handheld is polled and answers;
// 100 ms before the end frames, each answered. A driver's frame of n bytes takes
// (n + 8) / 960 s on the air, a handheld's answer n / 960 s, as the simulated station sends them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "driver/admin/settings_file.h"
#include "driver/download/download_contents.h"
#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/text_lines.h"
#include "sim_station.h"

namespace {

using Clock = std::chrono::steady_clock;

// The demo restaurant's data files and the contents they are.
const std::pair<const char*, const char*> kFiles[] = {{"dishes.TXT", "菜品"},
                                                      {"categories.TXT", "菜品类别"},
                                                      {"tables.TXT", "包房名称"},
                                                      {"set_meals.TXT", "菜品套餐"},
                                                      {"set_meal_contents.TXT", "菜品套餐内容"},
                                                      {"requests.TXT", "客户要求"},
                                                      {"return_reasons.TXT", "退菜理由"}};

double AnswerMs(size_t bytes) {
  return static_cast<double>(bytes) * 1000.0 / 960.0;
}

// The floor in milliseconds for `handhelds` handhelds and the files in `txt`.
double FloorMs(const std::string& txt, int handhelds) {
  const double exchange = driver::TransmissionMs(4) + AnswerMs(6);  // poll and its answer
  const double control = driver::TransmissionMs(6) + AnswerMs(6);   // notice or end, answered
  double floor = handhelds * control;                               // the search
  const driver::ContentFlags chosen = driver::GatewayContents();
  for (const driver::DownloadContent& content : driver::DownloadContents()) {
    if (!chosen[static_cast<size_t>(content.index)]) continue;
    exchange::Lines lines;
    exchange::ReadLines(driver::ContentPath(txt, content), lines);
    const double record_air = driver::TransmissionMs(static_cast<size_t>(content.width) + 8 + 4);
    for (size_t r = 1; r <= std::max<size_t>(lines.size(), 1); ++r) {
      const double pause = r == 1 ? content.first_pause_ms : content.later_pause_ms;
      floor += std::max(pause, record_air) + handhelds * exchange;
    }
  }
  return floor + 100 + handhelds * control;
}

int Run(int handhelds) {
  const std::string folder = std::filesystem::temp_directory_path().string() + "/download-bench-" +
                             std::to_string(::getpid()) + "-" + std::to_string(handhelds);
  std::filesystem::remove_all(folder);
  const std::string txt = exchange::ExchangeFolder(folder);
  std::filesystem::create_directories(txt);
  std::filesystem::copy_file(std::string(KELMAR_PROGRAM_DIR) + "/Orvex", folder + "/Orvex");
  for (auto [golden, content] : kFiles)
    std::filesystem::copy_file(
        std::string(KELMAR_SOURCE_DIR) + "/tests/unit/mapping/golden/codes1/" + golden,
        exchange::JoinPath(txt, exchange::DataFileName(content)));

  std::string error;
  auto station = handheldsim::SimStation::Create("COM1", &error);
  if (!station) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int h = 1; h <= handhelds; ++h) station->AddHandheld(static_cast<uint8_t>(h));
  station->set_radio_timing(true);
  station->Start();
  driver::SettingsFile(folder + "/Orvex.dat").WriteSetting("COM1", station->device());

  const std::string list = "1-" + std::to_string(handhelds);
  const auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen((folder + "/Orvex.out").c_str(), "w", stdout);
    std::string program = folder + "/Orvex";
    ::execl(program.c_str(), program.c_str(), "--download", "COM1", "--handhelds", list.c_str(),
            nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  station->Stop();

  // Every handheld must hold every file, byte for byte, for the time to count.
  bool complete = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  for (int h = 1; h <= handhelds && complete; ++h) {
    station->With(static_cast<uint8_t>(h), [&](handheldsim::SimHandheld& handheld) {
      for (const driver::DownloadContent& content : driver::DownloadContents()) {
        if (!driver::GatewayContents()[static_cast<size_t>(content.index)]) continue;
        std::string file;
        exchange::ReadFile(driver::ContentPath(txt, content), file);
        auto it = handheld.download().stored().find(content.code());
        if (it == handheld.download().stored().end() || exchange::JoinLines(it->second) != file)
          complete = false;
      }
    });
  }
  const double floor_ms = FloorMs(txt, handhelds);
  std::printf("%2d handhelds: %8.0f ms, floor %8.0f ms, %+5.2f %% %s\n", handhelds, total_ms,
              floor_ms, 100.0 * (total_ms - floor_ms) / floor_ms,
              complete ? "" : "(INCOMPLETE: see the Orvex output)");
  std::fflush(stdout);
  if (complete) std::filesystem::remove_all(folder);
  return complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    int count = std::atoi(argv[i]);
    if (count < 1 || count > 200) {
      std::fprintf(stderr, "usage: download_timing [handhelds...]   (default 1 4 16)\n");
      return 2;
    }
    counts.push_back(count);
  }
  if (counts.empty()) counts = {1, 4, 16};
  int failed = 0;
  for (int count : counts) failed += Run(count);
  return failed == 0 ? 0 : 1;
}
