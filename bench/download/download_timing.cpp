// End-to-end timing of a data download: a real Orvex --download sends the demo
// restaurant's data files (菜品, 菜品类别, 包房名称, 菜品套餐 with its contents, 客户要求,
// 退菜理由) to 1, 4 and 16 simulated handhelds whose station runs at the radio's 960 bytes a
// second in both directions, and the total time is set against the floor: the download's
// own pauses plus the air time of every frame that no pause covers (goal: within 5 %).
//
//   download_timing [handhelds...]   default 1 4 16
//
// The floor is that of download_floor.h.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "download_floor.h"
#include "driver/admin/settings_file.h"
#include "exchange/file_names.h"
#include "sim_station.h"

namespace {

using Clock = std::chrono::steady_clock;

int Run(int handhelds) {
  const std::string folder = std::filesystem::temp_directory_path().string() + "/download-bench-" +
                             std::to_string(::getpid()) + "-" + std::to_string(handhelds);
  std::filesystem::remove_all(folder);
  const std::string txt = exchange::ExchangeFolder(folder);
  std::filesystem::create_directories(txt);
  std::filesystem::copy_file(std::string(KELMAR_PROGRAM_DIR) + "/Orvex", folder + "/Orvex");
  downloadbench::CopyDemoFiles(KELMAR_SOURCE_DIR, txt);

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
  const bool complete = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                        downloadbench::HoldEveryFile(*station, txt, 1, handhelds);
  const double floor_ms = downloadbench::FloorMs(txt, handhelds);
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
