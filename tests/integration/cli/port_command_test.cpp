// The real Orvex --list-ports, --set-port and --unset-port on a fake device tree (sysfs and
// /dev in a temporary folder, the adapters' nodes being pseudo-terminals this test holds),
// with the written Orvex.dat read back by the driver's own reader and the udev rule read
// as text from a rules folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "driver/admin/settings_file.h"
#include "exchange/gbk.h"
#include "exchange/link.h"
#include "exchange/text_lines.h"
#include "support/program_folder.h"
#include "support/wait.h"

namespace driver {
namespace {

namespace fs = std::filesystem;
using testing_support::ProgramFolder;

// The by-id name of the FTDI adapter. Its link in the fake tree points at ../../ttyUSB0, so every
// expectation of a stable name is tree_ + "/dev/serial/by-id/" + kById.
constexpr const char* kById = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";

// One finished Orvex run. exit_code stays -1 unless the child exited normally, and output is
// whatever Orvex.out holds after the exit.
struct Outcome {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// A pseudo-terminal pair held open for the test's whole run (by the test alone: the
// programs it starts do not inherit it).
struct Pty {
  // Both descriptors stay -1 and path stays empty when openpty fails. SetUp and the escape test
  // assert on the empty path before linking it into the tree.
  int master = -1;
  int slave = -1;
  std::string path;
  // Both sides get FD_CLOEXEC, so no Orvex started by the test inherits them. --list-ports can
  // then name only the test process as the holder, which is the text Holder() builds.
  Pty() {
    char name[64];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    path = name;
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

// Each test gets a fresh program folder holding Orvex, a fake sysfs and /dev under folder/tree,
// and three pseudo-terminals. The three KELMAR_* variables point the child processes at that tree,
// and the children inherit them because SetUp sets them in this process before any Run.
class PortCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree links to the terminals' paths, so a failed openpty would leave dangling device
    // nodes.
    ASSERT_FALSE(usb_.path.empty() || acm_.path.empty() || other_.path.empty());
    tree_ = folder_.File("tree");
    // An FTDI adapter with a serial number, a USB modem-class adapter without one, a ttyS
    // with a UART, a ttyS without one and a virtual console.
    const std::string usb = tree_ + "/sys/devices/pci0000:00/usb1/1-1";
    // The adapter's attributes sit on the USB device folder, and ttyUSB0's device link points two
    // levels below it. The expected "FTDI FT232R USB UART (0403:6001), serial A1B2C3" is built
    // from these five values.
    Attributes(usb, {{"idVendor", "0403"},
                     {"idProduct", "6001"},
                     {"manufacturer", "FTDI"},
                     {"product", "FT232R USB UART"},
                     {"serial", "A1B2C3"}});
    Tty("ttyUSB0", usb + "/1-1:1.0/ttyUSB0");
    const std::string acm = tree_ + "/sys/devices/pci0000:00/usb1/1-2";
    // This adapter has no manufacturer and no serial. Its block shows "Uno (2341:0043)", and
    // mapping it writes no rule because of the missing serial.
    Attributes(acm, {{"idVendor", "2341"}, {"idProduct", "0043"}, {"product", "Uno"}});
    Tty("ttyACM0", acm + "/1-2:1.0");
    // The type files differ ("4" against "0"). --list-ports shows ttyS0 and leaves out ttyS1,
    // which the listing test explains as having no UART behind it.
    Tty("ttyS0", tree_ + "/sys/devices/platform/serial8250/00:00:0.0", "4");
    Tty("ttyS1", tree_ + "/sys/devices/platform/serial8250/00:00:0.1", "0");
    // tty0 gets no device link, so it is absent from the listing.
    fs::create_directories(tree_ + "/sys/class/tty/tty0");
    // The device nodes: the adapters are this test's pseudo-terminals.
    fs::create_directories(tree_ + "/dev/serial/by-id");
    // The adapters' nodes are links to the test's pseudo-terminals, so they are real terminal
    // devices. ttyS0, by contrast, is an empty regular file: it is listed, but --set-port refuses
    // it as no terminal device.
    fs::create_symlink(usb_.path, tree_ + "/dev/ttyUSB0");
    fs::create_symlink(acm_.path, tree_ + "/dev/ttyACM0");
    std::ofstream(tree_ + "/dev/ttyS0");
    // The link is relative to dev/serial/by-id, so it resolves to tree/dev/ttyUSB0 wherever the
    // tree lies.
    fs::create_symlink("../../ttyUSB0", tree_ + "/dev/serial/by-id/" + kById);
    // The rules folder starts empty. The refusal and non-root tests check that it stays empty.
    fs::create_directories(tree_ + "/rules");
    ::setenv("KELMAR_SYSFS_ROOT", (tree_ + "/sys").c_str(), 1);
    ::setenv("KELMAR_DEV_ROOT", (tree_ + "/dev").c_str(), 1);
    ::setenv("KELMAR_UDEV_RULES_DIR", (tree_ + "/rules").c_str(), 1);
  }
  // The variables live in this test process and every test shares it. SetUp sets them again before
  // the next test.
  void TearDown() override {
    ::unsetenv("KELMAR_SYSFS_ROOT");
    ::unsetenv("KELMAR_DEV_ROOT");
    ::unsetenv("KELMAR_UDEV_RULES_DIR");
  }

  // Each value is written with a trailing newline, as sysfs attribute files read.
  static void Attributes(const std::string& folder,
                         const std::map<std::string, std::string>& values) {
    fs::create_directories(folder);
    for (const auto& [name, value] : values) std::ofstream(folder + "/" + name) << value << "\n";
  }
  // /sys/class/tty/<name> with its device link (and a type for a ttyS).
  void Tty(const std::string& name, const std::string& device, const std::string& type = "") {
    // Each tty gets a class entry whose device link is absolute, pointing into the fake devices
    // folder.
    const std::string entry = tree_ + "/sys/class/tty/" + name;
    fs::create_directories(entry);
    fs::create_directories(device);
    fs::create_symlink(device, entry + "/device");
    // Only the ttyS entries get a type file.
    if (!type.empty()) std::ofstream(entry + "/type") << type << "\n";
  }

  // Runs Orvex in `folder`, or in folder_ when none is given, waiting up to 15 s. The old
  // Orvex.out is removed first, so a run that prints nothing cannot show the previous run's text.
  Outcome Run(const std::vector<std::string>& arguments, ProgramFolder* folder = nullptr) {
    ProgramFolder& in = folder ? *folder : folder_;
    fs::remove(in.File("Orvex.out"));
    Outcome run;
    int status = in.WaitExit(in.Start("Orvex", arguments), 15000);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    exchange::ReadFile(in.File("Orvex.out"), run.output);
    return run;
  }
  // The output's blocks: a device's title line and the indented lines below it.
  static std::map<std::string, std::string> Blocks(const std::string& output) {
    // Splits the listing into blocks.
    std::map<std::string, std::string> blocks;
    std::string title;
    for (const std::string& line : exchange::SplitLines(output)) {
      // A line that does not start with a space becomes the current title. Every other line, empty
      // ones included, is appended under it. Example: "A\n  x\nB\n  y" gives {A: "  x\n", B: "
      // y\n"}. A title with no lines below never gets an entry, so count() == 0 also covers a
      // device listed bare.
      if (!line.empty() && line[0] != ' ')
        title = line;
      else
        blocks[title] += line + "\n";
    }
    return blocks;
  }
  // A new SettingsFile on folder_'s Orvex.dat, built afresh at each call.
  SettingsFile Settings() { return SettingsFile(folder_.File("Orvex.dat")); }
  // The rule file is named 99-kelmar-<port>.rules, with the port as given, e.g. "COM1".
  std::string Rule(const std::string& port) {
    std::string text;
    exchange::ReadFile(tree_ + "/rules/99-kelmar-" + port + ".rules", text);
    return text;
  }
  // The test, which holds both sides of its pseudo-terminals: the line's far end.
  static std::string Holder() {
    // The process name appears as the kernel's command name, which holds at most 15 characters.
    return std::to_string(::getpid()) + " (port_command_te, the line's far end)";
  }

  // Members are built before SetUp runs, so the folder and all three terminals exist by then.
  ProgramFolder folder_{{"Orvex"}};
  std::string tree_;
  Pty usb_, acm_, other_;
};

TEST_F(PortCommandTest, ListPortsShowsEachDeviceWithItsNamesMappingAndHolders) {
  // Three mappings are written straight into the settings file: one by stable name, one to a
  // terminal outside the fake tree, and one to a path that does not exist.
  ASSERT_TRUE(Settings().WriteSetting("COM2", tree_ + "/dev/serial/by-id/" + kById));
  ASSERT_TRUE(Settings().WriteSetting("COM3", other_.path));
  ASSERT_TRUE(Settings().WriteSetting("COM4", "/dev/serial/by-id/usb-unplugged"));
  Outcome run = Run({"--list-ports"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto blocks = Blocks(run.output);
  EXPECT_EQ(blocks.count(tree_ + "/dev/ttyS1"), 0u) << run.output;  // no UART behind it
  EXPECT_EQ(blocks.count(tree_ + "/dev/tty0"), 0u) << run.output;   // no device behind it
  // COM2 was stored as the by-id path, yet it shows under ttyUSB0, matched through the link. The
  // test holds the terminal behind it.
  EXPECT_EQ(blocks[tree_ + "/dev/ttyUSB0"],
            "  stable name:  " + tree_ + "/dev/serial/by-id/" + kById +
                "\n  adapter:      FTDI FT232R USB UART (0403:6001), serial A1B2C3\n"
                "  station port: COM2\n  held by:      " +
                Holder() + "\n")
      << run.output;
  EXPECT_EQ(
      blocks[tree_ + "/dev/ttyACM0"],
      "  adapter:      Uno (2341:0043)\n  station port: none\n  held by:      " + Holder() + "\n")
      << run.output;
  // A port with no setting is COM1's default, and the regular file ttyS0 has no holder.
  EXPECT_EQ(blocks[tree_ + "/dev/ttyS0"],
            "  station port: COM1 (default)\n  held by:      no other program\n")
      << run.output;
  // other_ lies outside the fake tree and is listed only because COM3 names it. find, not
  // equality, so any lines before the port line do not matter.
  EXPECT_NE(blocks[other_.path].find("  station port: COM3\n  held by:      " + Holder()),
            std::string::npos)
      << run.output;
  // The block of a missing device starts with its port and then a "missing:" line.
  EXPECT_EQ(blocks["/dev/serial/by-id/usb-unplugged"].find("  station port: COM4\n  missing:"), 0u)
      << run.output;
}

TEST_F(PortCommandTest, SetPortStoresTheStableNameAndTheRuleAndUnsetRestoresTheDefault) {
  if (::geteuid() != 0) GTEST_SKIP() << "the udev rule is written by root only";
  // Two unrelated settings are stored first, to check that both --set-port and --unset-port keep
  // them.
  ASSERT_TRUE(Settings().WriteSetting(WaitTimeKey(), "120"));
  ASSERT_TRUE(Settings().WriteSetting(exchange::G("通讯端口"), "COM3"));
  // The port is given in lower case; the stored key and the printed text use "COM1".
  Outcome run = Run({"--set-port", "com1", tree_ + "/dev/ttyUSB0"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string by_id = tree_ + "/dev/serial/by-id/" + kById;
  EXPECT_NE(run.output.find("COM1 -> " + by_id), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("stored by its stable name"), std::string::npos) << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM1"), by_id);
  EXPECT_EQ(ReadSettings(Settings()).wait_time_ms, 120);
  EXPECT_EQ(ReadSettings(Settings()).port_name, "COM3");
  // The rule names the site folder and the adapter. It matches the adapter by vendor, product and
  // serial.
  EXPECT_EQ(Rule("COM1"),
            "# COM1 of the site folder " + folder_.path() +
                "/: FTDI FT232R USB UART (0403:6001), serial A1B2C3\n"
                "# Written by Orvex --set-port, removed by Orvex --unset-port: ModemManager "
                "leaves this base station alone.\n"
                "ACTION==\"add|change\", SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"0403\", "
                "ATTRS{idProduct}==\"6001\", ATTRS{serial}==\"A1B2C3\", "
                "ENV{ID_MM_DEVICE_IGNORE}=\"1\"\n");
  EXPECT_NE(run.output.find("udevadm not run"), std::string::npos) << run.output;
  struct stat rule;
  ASSERT_EQ(::stat((tree_ + "/rules/99-kelmar-COM1.rules").c_str(), &rule), 0);
  // Whatever the umask, the rule must be readable by all.
  EXPECT_EQ(rule.st_mode & 07777, 0644u) << "udev's rules are everyone's to read";

  // A PC without udev has no rules folder: the mapping is made all the same.
  ::setenv("KELMAR_UDEV_RULES_DIR", (tree_ + "/no-udev").c_str(), 1);
  // The folder does not exist. The command still succeeds and stores the mapping, only saying why
  // no rule was written.
  run = Run({"--set-port", "COM1", tree_ + "/dev/ttyUSB0"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("no udev rule: there is no folder " + tree_ + "/no-udev"),
            std::string::npos)
      << run.output;
  ::setenv("KELMAR_UDEV_RULES_DIR", (tree_ + "/rules").c_str(), 1);

  run = Run({"--unset-port", "COM1"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Unsetting removes the key, and DevicePathOf falls back to the real /dev/ttyS0, not the fake
  // tree's.
  EXPECT_NE(run.output.find("COM1 -> /dev/ttyS0 (the default"), std::string::npos) << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM1"), "/dev/ttyS0");
  EXPECT_FALSE(Settings().ReadSetting("COM1"));
  EXPECT_EQ(ReadSettings(Settings()).wait_time_ms, 120);
  EXPECT_FALSE(fs::exists(tree_ + "/rules/99-kelmar-COM1.rules"));
  // Nothing but the settings file and the program's own files is left in the folder.
  for (const auto& entry : fs::directory_iterator(folder_.path()))
    EXPECT_TRUE(entry.path().filename() == "Orvex.dat" || entry.path().filename() == "Orvex" ||
                entry.path().filename() == "Orvex.out" || entry.path().filename() == "tree")
        << entry.path();
}

TEST_F(PortCommandTest, DevicesWithoutAStableNameOrSerialNumberAreStoredAsGivenWithoutRule) {
  // COM2 first maps the FTDI adapter (with its rule), then a pseudo-terminal: the rule of
  // the adapter it no longer maps goes.
  Outcome run = Run({"--set-port", "COM2", tree_ + "/dev/serial/by-id/" + kById});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("stored by its stable name"), std::string::npos) << run.output;
  if (::geteuid() == 0) {
    EXPECT_NE(Rule("COM2"), "");
  }
  // Remapping COM2 to a terminal with no adapter removes COM2's earlier rule.
  run = Run({"--set-port", "COM2", other_.path});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("no udev rule: " + other_.path), std::string::npos) << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM2"), other_.path);
  EXPECT_FALSE(fs::exists(tree_ + "/rules/99-kelmar-COM2.rules"));

  // A device serves one station port.
  run = Run({"--set-port", "COM5", other_.path});
  // A second port for the same device is refused with exit 1, and COM5 is never written.
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find(other_.path + " is already the station port COM2"), std::string::npos)
      << run.output;
  EXPECT_FALSE(Settings().ReadSetting("COM5"));

  // The ACM adapter has a device tree entry but no serial. It is stored as given, without a rule,
  // and COM2's mapping is kept.
  run = Run({"--set-port", "COM8", tree_ + "/dev/ttyACM0"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("no udev rule: the adapter reports no serial number"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM8"), tree_ + "/dev/ttyACM0");
  EXPECT_EQ(DevicePathOf(Settings(), "COM2"), other_.path);  // the other mapping stays
  EXPECT_FALSE(fs::exists(tree_ + "/rules/99-kelmar-COM8.rules"));
}

TEST_F(PortCommandTest, AnotherFolderIsNamedWithFolderAndItsFileStaysItsOwners) {
  ProgramFolder other({"Orvex"});
  // Root acts for the folder's owner: the settings file it writes is the owner's.
  const bool root = ::geteuid() == 0;
  // Only root can chown, so the owner check runs only as root.
  if (root) {
    ASSERT_EQ(::chown(other.path().c_str(), 65534, 65534), 0);
  }
  // --folder chooses the site folder. folder_ must not get a settings file.
  Outcome run = Run({"--set-port", "COM3", other_.path, "--folder", other.path()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(DevicePathOf(SettingsFile(other.File("Orvex.dat")), "COM3"), other_.path);
  EXPECT_FALSE(fs::exists(folder_.File("Orvex.dat")));
  struct stat written;
  ASSERT_EQ(::stat(other.File("Orvex.dat").c_str(), &written), 0);
  if (root) {
    EXPECT_EQ(written.st_uid, 65534u);
  }
  // The listing of the other folder shows the terminal under COM3.
  run = Run({"--list-ports", "--folder", other.path()});
  EXPECT_NE(run.output.find(other_.path + "\n  station port: COM3\n"), std::string::npos)
      << run.output;
}

TEST_F(PortCommandTest, TheRunningDriverOfTheFolderIsNamedAsTheHolder) {
  std::string error;
  // Binds a LinkEndpoint for folder_ under "4242", the same argument the driver is then started
  // with.
  auto gateway = exchange::LinkEndpoint::Bind(folder_.path(), "4242", &error);
  ASSERT_TRUE(gateway) << error;
  // The three TXT files are written into the folder before the driver is started on it.
  folder_.WriteUtf8Lines("TXT/酒店名称.TXT", {"湖畔酒家"});
  folder_.WriteUtf8Lines("TXT/基站.TXT", {"1 COM1"});
  folder_.WriteUtf8Lines("TXT/点菜机.TXT", {"001 1"});
  // COM1 is mapped to other_ before the driver starts, so the port it opens is the one the listing
  // will show.
  Outcome run = Run({"--set-port", "COM1", other_.path});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const pid_t driver = folder_.Start("Orvex", {"4242"});
  const std::string holder = std::to_string(driver) + " (Orvex, the driver of this folder)";
  // Polled, because the driver holds the port only some time after it starts.
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    run = Run({"--list-ports"});
    return run.output.find(holder) != std::string::npos;
  })) << run.output;
  folder_.Stop(driver);
}

// Root rewrites a file in a folder another user owns: a link in the settings file's place
// is neither read nor written through.
TEST_F(PortCommandTest, ASettingsFileThatIsALinkIsNeitherReadNorReplaced) {
  const std::string elsewhere = tree_ + "/elsewhere.dat";
  // The target's content is written through NegateBytes. If the link were followed, "/dev/secret"
  // could show in the listing, so its absence shows the link was not read.
  const std::string stored = NegateBytes("[COM5] ==/dev/secret\r\n");
  std::ofstream(elsewhere, std::ios::binary) << stored;
  fs::create_symlink(elsewhere, folder_.File("Orvex.dat"));
  Outcome run = Run({"--set-port", "COM1", other_.path});
  // Writing through the link is refused, with exit 1.
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find(folder_.File("Orvex.dat") + " is not a regular file"),
            std::string::npos)
      << run.output;
  run = Run({"--list-ports"});
  EXPECT_EQ(run.output.find("/dev/secret"), std::string::npos) << run.output;
  // The link is neither replaced nor followed: it still exists, and its target keeps the exact
  // bytes.
  EXPECT_TRUE(fs::is_symlink(folder_.File("Orvex.dat")));
  std::string after;
  exchange::ReadFile(elsewhere, after);
  EXPECT_EQ(after, stored);
}

// Root lists and maps the ports of a folder another user owns: the settings file there,
// and the devices it names, are looked at with that user's rights only. A settings file
// that is a hard link to a file only root may read is neither read, nor shown, nor
// rewritten; a device in a folder only root may enter is missing for the owner.
TEST_F(PortCommandTest, RootTouchesTheSiteFolderWithItsOwnersRightsOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ProgramFolder site({"Orvex"});
  // The site belongs to uid 65534, so root must act with that owner's rights.
  ASSERT_EQ(::chown(site.path().c_str(), 65534, 65534), 0);
  const std::string secret = tree_ + "/root-only.dat";
  const std::string stored = NegateBytes("[COM3] ==/dev/secret-of-root\r\n");
  std::ofstream(secret, std::ios::binary) << stored;
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  // A hard link is a regular file with the root-only file's inode. A type check alone passes, and
  // only a read with the owner's rights fails.
  ASSERT_EQ(::link(secret.c_str(), site.File("Orvex.dat").c_str()), 0);

  Outcome run = Run({"--list-ports", "--folder", site.path()});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find(site.File("Orvex.dat") + " cannot be read (Permission denied)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("secret-of-root"), std::string::npos) << run.output;
  // Both writing commands must fail on the read, before anything is written.
  for (const std::vector<std::string>& change :
       {std::vector<std::string>{"--set-port", "COM1", other_.path},
        std::vector<std::string>{"--unset-port", "COM3"}}) {
    std::vector<std::string> arguments = change;
    arguments.insert(arguments.end(), {"--folder", site.path()});
    run = Run(arguments);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("cannot be read (Permission denied)"), std::string::npos)
        << run.output;
    std::string after;
    exchange::ReadFile(secret, after);
    EXPECT_EQ(after, stored);
    struct stat file, link;
    ASSERT_EQ(::stat(secret.c_str(), &file), 0);
    ASSERT_EQ(::stat(site.File("Orvex.dat").c_str(), &link), 0);
    // The same inode shows the settings file was not swapped for a new one.
    EXPECT_EQ(file.st_ino, link.st_ino) << "the settings file was replaced";
    EXPECT_EQ(file.st_uid, 0u);
  }

  // The owner's own settings file names a device behind a folder only root may enter.
  ASSERT_EQ(::unlink(site.File("Orvex.dat").c_str()), 0);
  // The folder is 0700 and owned by root, so the owner cannot reach the station link inside it.
  fs::create_directories(tree_ + "/private");
  ASSERT_EQ(::chmod((tree_ + "/private").c_str(), 0700), 0);
  fs::create_symlink(other_.path, tree_ + "/private/station");
  // --set-port as root stores the path for the owner.
  run = Run({"--set-port", "COM3", tree_ + "/private/station", "--folder", site.path()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The listing, done with the owner's rights, shows that device as missing with "Permission
  // denied" and no holder line.
  run = Run({"--list-ports", "--folder", site.path()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(tree_ + "/private/station\n  station port: COM3\n  missing:      "
                                    "Permission denied\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("station port: COM3\n  held by"), std::string::npos) << run.output;
  struct stat written;
  ASSERT_EQ(::stat(site.File("Orvex.dat").c_str(), &written), 0);
  // The settings file is written with the owner's uid.
  EXPECT_EQ(written.st_uid, 65534u);
}

// A broken settings file is named, by --list-ports too, and never taken for one without
// mappings; the commands that write it leave it as it is.
TEST_F(PortCommandTest, ABrokenSettingsFileIsNamedAndLeftAlone) {
  // Each case makes path into something that is not a usable settings file. The listing and both
  // writers must name it, exit 1 and leave it untouched.
  const std::string path = folder_.File("Orvex.dat");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string fault;
  };
  const Case cases[] = {
      {"garbage",
       [&] { std::ofstream(path, std::ios::binary) << std::string("\x01\x9c\xff\x00garbage", 11); },
       path + " is not the driver's settings file: line 1 is no \"[key] ==value\" line"},
      {"plain text, not negated",
       [&] { std::ofstream(path, std::ios::binary) << "[COM1] ==" << other_.path << "\r\n"; },
       "(the file holds plain text: the driver stores every byte negated)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       path + " is not a regular file; remove it"},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       path + " is not a regular file but a symbolic link, which is never followed"},
      {"a folder", [&] { fs::create_directory(path); }, path + " is not a regular file"},
  };
  // Cases run one after another on the same path; each ends with fs::remove, so the next case
  // starts with no file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    struct stat before;
    // lstat, so a link is judged as itself and not by its target.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    Outcome run = Run({"--list-ports"});
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find(c.fault), std::string::npos) << run.output;
    // With the settings unreadable, ttyS0's port is "unknown", and no "(default)" may be claimed.
    EXPECT_NE(run.output.find(tree_ + "/dev/ttyS0\n  station port: unknown"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("(default)"), std::string::npos) << run.output;
    for (const std::vector<std::string>& change :
         {std::vector<std::string>{"--set-port", "COM1", acm_.path},
          std::vector<std::string>{"--unset-port", "COM1"}}) {
      run = Run(change);
      EXPECT_EQ(run.exit_code, 1) << run.output;
      EXPECT_NE(run.output.find(c.fault), std::string::npos) << run.output;
      struct stat after;
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      // The inode and the nanosecond part of mtime together show that the file was neither
      // replaced nor rewritten.
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    fs::remove(path);
  }
}

// --set-port tells a terminal from anything else by the device's number, without opening
// it: opening a serial port raises its modem lines, opening a watchdog starts it. Every
// open of the watched nodes would show as an inotify event.
TEST_F(PortCommandTest, SetPortDecidesFromTheDeviceNumberWithoutOpeningTheDevice) {
  // Non-blocking, so a read with no queued event returns -1 at once instead of waiting.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  struct Case {
    std::string device;
    int exit_code;
  };
  // The usb terminal is always checked. Nodes made with mknod need root, so those cases are added
  // only as root.
  std::vector<Case> cases{{usb_.path, 0}};
  if (::geteuid() == 0) {
    // A character device that is no terminal (the null device's number under a name an
    // installer might mistype), and a serial port the device tree lists as a tty.
    ASSERT_EQ(::mknod((tree_ + "/dev/watchdog").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod((tree_ + "/dev/ttyS9").c_str(), S_IFCHR | 0600, ::makedev(4, 73)), 0);
    // For each device number, the fake tree gets sys/dev/char/<major:minor>/subsystem linked to a
    // class folder: 1:3 to mem, 4:73 to tty.
    for (const auto& [number, subsystem] :
         {std::pair<std::string, std::string>{"1:3", "mem"}, {"4:73", "tty"}}) {
      fs::create_directories(tree_ + "/sys/class/" + subsystem);
      fs::create_directories(tree_ + "/sys/dev/char/" + number);
      fs::create_symlink(tree_ + "/sys/class/" + subsystem,
                         tree_ + "/sys/dev/char/" + number + "/subsystem");
    }
    // The node whose number maps to "mem" is refused with exit 1, and the one mapped to "tty" is
    // accepted.
    cases.push_back({tree_ + "/dev/watchdog", 1});
    cases.push_back({tree_ + "/dev/ttyS9", 0});
  }
  for (const Case& c : cases)
    ASSERT_GE(::inotify_add_watch(watch, c.device.c_str(), IN_OPEN), 0) << c.device;
  // Each case takes the next port, COM1, COM2, ..., so no device is refused as "already the
  // station port".
  int port = 1;
  for (const Case& c : cases) {
    Outcome run = Run({"--set-port", "COM" + std::to_string(port++), c.device});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.device << "\n" << run.output;
    if (c.exit_code == 1) {
      EXPECT_NE(run.output.find(c.device + " is not a terminal device"), std::string::npos)
          << run.output;
    }
  }
  char events[4096];
  // No event queued means no node was opened, since the watches are on IN_OPEN only.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "a device was opened";
  // The watch sees an open: the test itself opens its pseudo-terminal.
  const int fd = ::open(usb_.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // An open of the test's own makes an event, showing the watch would have seen one.
  EXPECT_GT(::read(watch, events, sizeof events), 0);
  ::close(watch);
}

// What an adapter calls itself, and the names udev made from it, reach the installer's
// terminal and the rule with their control characters escaped.
TEST_F(PortCommandTest, TheDeviceTreesTextsAreShownWithControlCharactersEscaped) {
  Pty evil;
  ASSERT_FALSE(evil.path.empty());
  const std::string usb = tree_ + "/sys/devices/pci0000:00/usb1/1-3";
  // The attributes carry control bytes. The expected output escapes each as \xNN, and for the
  // two-byte pair it escapes both bytes.
  Attributes(usb, {{"idVendor", "0403"},
                   {"idProduct", "6015"},
                   {"manufacturer", "Ev\x07il"},
                   {"product",
                    "UART\x1b[2J\xc2\x9b"
                    "2J"},
                   {"serial", "D4E5F6"}});
  Tty("ttyUSB1", usb + "/1-3:1.0/ttyUSB1");
  fs::create_symlink(evil.path, tree_ + "/dev/ttyUSB1");
  // udev's name for the adapter holds a raw ESC as well; the settings file stores that name
  // unchanged.
  const std::string by_id = "usb-Evil_UART\x1b[2J-if00";
  fs::create_symlink("../../ttyUSB1", tree_ + "/dev/serial/by-id/" + by_id);
  const std::string shown_by_id = tree_ + "/dev/serial/by-id/usb-Evil_UART\\x1b[2J-if00";
  const std::string shown_adapter = "Ev\\x07il UART\\x1b[2J\\xc2\\x9b2J (0403:6015), serial D4E5F6";
  // True for any byte below 0x20 except newline, for 0x7f and for 0x9b. The output and the rule
  // may hold none of them.
  auto raw_control = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f ||
             static_cast<unsigned char>(c) == 0x9b;
    });
  };

  Outcome run = Run({"--list-ports"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(raw_control(run.output)) << run.output;
  EXPECT_NE(run.output.find(tree_ + "/dev/ttyUSB1\n  stable name:  " + shown_by_id +
                            "\n  adapter:      " + shown_adapter + "\n"),
            std::string::npos)
      << run.output;

  // The mapping is printed escaped, but DevicePathOf returns the raw by-id path.
  run = Run({"--set-port", "COM4", tree_ + "/dev/ttyUSB1"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(raw_control(run.output)) << run.output;
  EXPECT_NE(run.output.find("COM4 -> " + shown_by_id), std::string::npos) << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM4"), tree_ + "/dev/serial/by-id/" + by_id);
  run = Run({"--list-ports"});
  EXPECT_NE(run.output.find(shown_adapter + "\n  station port: COM4\n"), std::string::npos)
      << run.output;
  if (::geteuid() == 0) {
    const std::string rule = Rule("COM4");
    EXPECT_FALSE(raw_control(rule)) << rule;
    EXPECT_NE(rule.find(": " + shown_adapter + "\n"), std::string::npos) << rule;
  }
}

// Another user than root, through setpriv: refused in a folder that is not theirs; in their
// own folder the mapping is written and the rule is left to root.
TEST_F(PortCommandTest, AUserOtherThanRootWorksOnTheirOwnFolderOnlyAndWritesNoRule) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run the command as another user";
  // The folder is made 0755 so uid 65534 can enter it, and the terminal 0666 so that uid can reach
  // it.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(usb_.path.c_str(), 0666), 0);
  const std::vector<std::string> as_nobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", folder_.File("Orvex")};
  // Each word goes through the shell in single quotes. 2>&1 gathers both streams, as Run does
  // through Orvex.out.
  auto run_as_nobody = [&](const std::vector<std::string>& arguments) {
    std::string command;
    for (const std::string& word : as_nobody) command += "'" + word + "' ";
    for (const std::string& word : arguments) command += "'" + word + "' ";
    Outcome run;
    FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      run.output.append(buffer, n);
    // pclose returns the shell's wait status, so the WIF macros apply.
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  };

  // folder_ still belongs to root, so the run as uid 65534 is refused and writes no settings file.
  Outcome run = run_as_nobody({"--set-port", "COM1", tree_ + "/dev/ttyUSB0"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("the folder " + folder_.path() +
                            " belongs to root: run the command as root (who takes that user's "
                            "rights) or as root"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(folder_.File("Orvex.dat")));

  // Once the folder is the caller's own, the mapping is stored, but the rule needs root and the
  // rules folder stays empty.
  ASSERT_EQ(::chown(folder_.path().c_str(), 65534, 65534), 0);
  run = run_as_nobody({"--set-port", "COM1", tree_ + "/dev/ttyUSB0"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("no udev rule: run the command as root to keep ModemManager away "
                            "from FTDI FT232R USB UART (0403:6001), serial A1B2C3"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(DevicePathOf(Settings(), "COM1"), tree_ + "/dev/serial/by-id/" + kById);
  EXPECT_TRUE(fs::is_empty(tree_ + "/rules"));
}

// One wrong command line: its exit code and a text the output must contain.
struct Refusal {
  const char* name;
  std::vector<std::string> arguments;  // "@tree" is the fake tree, "@pty" a pseudo-terminal
  int exit_code;
  std::string shown;
};

// Lets gtest print a case by its name.
void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

// Inherits PortCommandTest's SetUp, so every case runs on the full fake tree.
class PortRefusalTest : public PortCommandTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PortRefusalTest, NamesTheArgumentAndWritesNothing) {
  const Refusal& c = GetParam();
  std::vector<std::string> arguments;
  std::string shown = c.shown;
  for (std::string argument : c.arguments) {
    // Only a leading "@tree" is replaced, e.g. "@tree/dev/ttyS0" becomes tree_ + "/dev/ttyS0".
    // Only the exact word "@pty" becomes the other terminal.
    if (argument.rfind("@tree", 0) == 0) argument = tree_ + argument.substr(5);
    if (argument == "@pty") argument = other_.path;
    arguments.push_back(argument);
  }
  // Only the first "@tree" in the expected text is replaced, and each case has at most one.
  if (size_t at = shown.find("@tree"); at != std::string::npos) shown.replace(at, 5, tree_);
  Outcome run = Run(arguments);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
  EXPECT_NE(run.output.find(shown), std::string::npos) << run.output;
  // A refusal writes neither a settings file nor a rule.
  EXPECT_FALSE(fs::exists(folder_.File("Orvex.dat")));
  EXPECT_TRUE(fs::is_empty(tree_ + "/rules"));
}

// Malformed command lines exit with 2. Well-formed ones whose device or folder cannot be used exit
// with 1. The real /dev/tty and /dev/ptmx are refused as no terminal device.
INSTANTIATE_TEST_SUITE_P(
    WrongArguments, PortRefusalTest,
    ::testing::Values(
        Refusal{"PortNine",
                {"--set-port", "COM9", "@pty"},
                2,
                "--set-port: 'COM9' is not a station port: expected COM1 to COM8"},
        Refusal{"PortZero",
                {"--unset-port", "COM0"},
                2,
                "--unset-port: 'COM0' is not a station port: expected COM1 to COM8"},
        Refusal{"NotAPortName",
                {"--set-port", "/dev/ttyUSB0", "@pty"},
                2,
                "'/dev/ttyUSB0' is not a station port"},
        Refusal{"NoDevice", {"--set-port", "COM1"}, 2, "--set-port COM1 needs the DEVICE"},
        Refusal{"TwoDevices", {"--set-port", "COM1", "@pty", "@pty"}, 2, "unexpected argument"},
        Refusal{"TwoActions",
                {"--set-port", "COM1", "@pty", "--unset-port", "COM1"},
                2,
                "exclude each other"},
        Refusal{"WithDownload",
                {"--set-port", "COM1", "@pty", "--handhelds", "1"},
                2,
                "--handhelds does not go with the port commands"},
        Refusal{"MissingDevice",
                {"--set-port", "COM1", "@tree/dev/ttyUSB7"},
                1,
                "@tree/dev/ttyUSB7 does not exist"},
        Refusal{"RegularFile",
                {"--set-port", "COM1", "@tree/dev/ttyS0"},
                1,
                "@tree/dev/ttyS0 is not a terminal device"},
        Refusal{
            "Folder", {"--set-port", "COM1", "@tree/dev"}, 1, "@tree/dev is not a terminal device"},
        Refusal{"ControllingTerminal",
                {"--set-port", "COM1", "/dev/tty"},
                1,
                "/dev/tty is not a terminal device"},
        Refusal{"Multiplexer",
                {"--set-port", "COM1", "/dev/ptmx"},
                1,
                "/dev/ptmx is not a terminal device"},
        Refusal{"MissingFolder",
                {"--set-port", "COM1", "@pty", "--folder", "@tree/none"},
                1,
                "the site folder @tree/none cannot be used: No such file or directory"},
        Refusal{"FolderWithoutDriver",
                {"--unset-port", "COM1", "--folder", "@tree"},
                1,
                "@tree is no site folder"}));

}  // namespace
}  // namespace driver
