// The driver's runtime stopped by a helper thread (as the window stops it) while the main
// thread goes on with its timer's device-file check and the message server's counts: the
// stop races with neither, every port is closed once it returns (a station the check added
// meanwhile included), and a station added to the files afterwards gets no thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "driver/admin/driver_link.h"
#include "driver/admin/driver_startup.h"
#include "driver/admin/settings_file.h"
#include "sim_station.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

using handheldsim::SimStation;

std::unique_ptr<SimStation> Station(const std::string& port, uint8_t handheld) {
  std::string error;
  auto station = SimStation::Create(port, &error);
  EXPECT_TRUE(station) << error;
  if (!station) return nullptr;
  station->AddHandheld(handheld);
  station->Start();
  return station;
}

bool FreeForAnotherProgram(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(DriverRuntimeTest, AStopOnAHelperThreadRacesWithNeitherTheDeviceFileCheckNorMessages) {
  testing_support::ProgramFolder folder;
  std::string path = folder.path();
  if (path.back() != '/') path += '/';
  auto com1 = Station("COM1", 1);
  auto com2 = Station("COM2", 2);
  auto com3 = Station("COM3", 3);
  ASSERT_TRUE(com1 && com2 && com3);
  for (SimStation* station : {com1.get(), com2.get(), com3.get()})
    ASSERT_TRUE(SettingsFile(folder.File("Orvex.dat"))
                    .WriteSetting(station->port_name(), station->device()));
  folder.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
  folder.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});

  DriverLink link(path, 1, 0, "/nonexistent/Orvex");
  DriverRuntime runtime(path, path + "Orvex", link);
  runtime.Start();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return !com1->DriverFrames().empty(); },
                                         std::chrono::seconds(5)));

  // COM2 is written into the files just as the driver stops: the check may take it in
  // before the stop or not.
  folder.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "2 COM2"});
  folder.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 2"});
  std::atomic<bool> stopped{false};
  std::thread helper([&] {
    runtime.Stop();
    stopped = true;
  });
  while (!stopped) {
    runtime.CheckDeviceFiles();
    if (TReadThread* thread = runtime.thread()) thread->CountNetworkMessage("001 call");
  }
  helper.join();
  EXPECT_TRUE(FreeForAnotherProgram(com1->device())) << "COM1 stayed open after the stop";
  EXPECT_TRUE(FreeForAnotherProgram(com2->device())) << "COM2 stayed open after the stop";

  // COM3 comes after the stop: it gets no thread.
  folder.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1", "2 COM2", "3 COM3"});
  folder.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1", "002 2", "003 3"});
  runtime.CheckDeviceFiles();
  runtime.CheckDeviceFiles();
  EXPECT_TRUE(FreeForAnotherProgram(com3->device())) << "a stopped driver opened COM3";
  EXPECT_TRUE(com3->DriverFrames().empty());
  for (SimStation* station : {com1.get(), com2.get(), com3.get()}) station->Stop();
}

}  // namespace
}  // namespace driver
