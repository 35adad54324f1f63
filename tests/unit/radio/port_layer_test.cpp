// The serial port layer on real pseudo-terminals: line settings, exclusive use, purging,
// byte-wise reads, the selected-port answer wait and the frame monitor.
#include "driver/radio/port_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <thread>

#include "driver/radio/clock.h"
#include "exchange/gbk.h"
#include "pseudo_terminal.h"
#include "support/wait.h"

namespace driver {
namespace {

using exchange::G;
using handheldsim::PseudoTerminal;

Bytes H(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

// Runs the layer against a real pseudo-terminal. COM1 maps to its slave side and any other name to
// a path that does not exist. Messages and monitor lines are recorded, and records_[0] is COM1,
// opened in SetUp, so each test starts with that port held.
class PortLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    line_ = PseudoTerminal::Create(&error);
    ASSERT_TRUE(line_) << error;
    hooks_.show_message = [this](const std::string& text, const std::string& caption) {
      // Stored as caption:text so a test can check both at once.
      messages_.push_back(caption + ":" + text);
    };
    hooks_.monitor = [this](const std::string& line) { monitor_.push_back(line); };
    layer_ = std::make_unique<PortLayer>(
        [this](const std::string& name) {
          return name == "COM1" ? line_->slave_path() : "/nonexistent/" + name;
        },
        hooks_);
    records_.resize(1);
    records_[0].PortName = "COM1";
    layer_->OpenPort(records_[0]);
    ASSERT_NE(records_[0].Handle, nullptr);
  }

  // Bytes written by the "station" become readable on the driver's side shortly after.
  void StationSends(const Bytes& bytes) {
    line_->Write(bytes);
    // Waiting until the bytes are readable on the driver's side keeps later reads from racing the
    // pseudo-terminal.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return records_[0].Handle->BytesWaiting() >= int(bytes.size()); }));
  }

  RadioHooks hooks_;
  std::unique_ptr<PseudoTerminal> line_;
  std::unique_ptr<PortLayer> layer_;
  std::vector<TMComDcj> records_;
  std::vector<std::string> messages_;
  std::vector<std::string> monitor_;
};

TEST_F(PortLayerTest, OpensRawExclusiveAt19200Baud8N1) {
  termios settings{};
  ASSERT_EQ(::tcgetattr(records_[0].Handle->fd(), &settings), 0);
  EXPECT_EQ(::cfgetispeed(&settings), B19200);
  EXPECT_EQ(::cfgetospeed(&settings), B19200);
  EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t{CS8});
  // The line must be 8N1 with no parity or second stop bit, raw and with no output processing.
  // VMIN and VTIME of 0 make reads return at once.
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cc[VMIN], 0);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
  int exclusive = 0;
  ASSERT_EQ(::ioctl(records_[0].Handle->fd(), TIOCGEXCL, &exclusive), 0);
  // Exclusive mode is set, so a second open of the line is refused.
  EXPECT_EQ(exclusive, 1);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PortLayerTest, AMissingDeviceLeavesThePortWithoutHandleAndSilent) {
  TMComDcj missing;
  missing.PortName = "COM2";
  layer_->OpenPort(missing);
  EXPECT_EQ(missing.Handle, nullptr);
  // The message names the port, the device it maps to and the system's reason.
  EXPECT_EQ(messages_, std::vector<std::string>{G("提示:打开通信端口(COM2)错误! ") +
                                                "/nonexistent/COM2: No such file or directory"});
  EXPECT_EQ(layer_->last_failure().kind, PortLayer::OpenFailure::Kind::kMissing);
  EXPECT_EQ(layer_->last_failure().device, "/nonexistent/COM2");
  // A port without a handle takes sends silently, reads nothing and records no last frame.
  layer_->SendFrame(missing, ControlFrame(1, 0));
  EXPECT_FALSE(layer_->ReadByte(missing));
  EXPECT_TRUE(missing.LastFrame.empty());

  // The port is held by another program: told apart from a missing device.
  TMComDcj again;
  again.PortName = "COM1";
  layer_->OpenPort(again);
  EXPECT_EQ(again.Handle, nullptr);
  // SetUp's exclusive handle makes this open fail as kHeld, not kMissing.
  EXPECT_EQ(layer_->last_failure().kind, PortLayer::OpenFailure::Kind::kHeld);
}

TEST_F(PortLayerTest, ANameThatMapsToNoDeviceIsNeverOpened) {
  // COMn maps to /dev/ttySn-1, whatever the letter case, so com10 becomes ttyS9. Every other name
  // maps to empty text.
  EXPECT_EQ(DefaultDevicePath("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DefaultDevicePath("com10"), "/dev/ttyS9");
  // Never taken as a path: OM10 would be a file of the driver's folder.
  for (const char* name : {"/dev/ttyUSB0", "OM10", "USB0", "1.50", "COM", "COMX"})
    EXPECT_EQ(DefaultDevicePath(name), "") << name;

  // With no mapping function the default mapping is used, and OM10 maps to nothing. The single
  // message carries a hint naming the command that sets a port.
  PortLayer defaults({}, hooks_);
  TMComDcj record;
  record.PortName = "OM10";
  messages_.clear();
  defaults.OpenPort(record);
  EXPECT_EQ(record.Handle, nullptr);
  EXPECT_EQ(defaults.last_failure().kind, PortLayer::OpenFailure::Kind::kUnmapped);
  ASSERT_EQ(messages_.size(), 1u);
  const std::string message = exchange::ToUtf8(messages_[0]);
  EXPECT_NE(message.find("打开通信端口(OM10)错误! 端口名无法映射到设备"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Orvex --set-port COM1"), std::string::npos) << message;
}

TEST_F(PortLayerTest, AClosedPortIsFreeForAnotherProgram) {
  SerialPort::OpenError error;
  std::string reason;
  // While SetUp's handle is open, a fresh open reports kHeld.
  EXPECT_FALSE(SerialPort::Open(line_->slave_path(), &error, &reason));
  EXPECT_EQ(error, SerialPort::OpenError::kHeld);
  layer_->ClosePort(records_[0]);
  EXPECT_EQ(records_[0].Handle, nullptr);
  // A deliberate close clears the handle without marking the port lost.
  EXPECT_FALSE(records_[0].Lost);
  // The station's end stays open, so the line outlives our handle: its exclusive mode must
  // not, or a driver of another user (the next one after an upgrade) gets "busy".
  const int other = ::open(line_->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  int exclusive = 1;
  EXPECT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  ::close(other);
  EXPECT_TRUE(SerialPort::Open(line_->slave_path(), &error, &reason)) << reason;
}

TEST_F(PortLayerTest, SendFrameDiscardsWaitingAnswerBytesAndPreparesTheWait) {
  StationSends("stale answer");
  records_[0].RxBuffer.Push(0);
  const Bytes poll = ControlFrame(10, 0);
  double before = NowMs();
  layer_->SendFrame(records_[0], poll);
  EXPECT_EQ(line_->Read(1000), poll);
  // Sending first discards the stale bytes and the partly collected frame, so no old answer is
  // taken for the reply.
  EXPECT_FALSE(layer_->ReadByte(records_[0]));
  EXPECT_TRUE(records_[0].RxBuffer.frame().empty());
  EXPECT_EQ(records_[0].LastFrame, poll);
  // The wait stamp is the send time plus the airtime of the four-byte poll.
  EXPECT_GE(records_[0].Stamp, before + TransmissionMs(4));
  EXPECT_LE(records_[0].Stamp, NowMs() + TransmissionMs(4));
}

TEST_F(PortLayerTest, ReadByteReturnsOneByteAtATimeAndNeverWaits) {
  // With nothing waiting, ReadByte answers empty at once instead of blocking.
  EXPECT_FALSE(layer_->ReadByte(records_[0]));
  StationSends(H({0, 1, 254, 255}));
  Bytes got;
  while (auto byte = layer_->ReadByte(records_[0])) got += static_cast<char>(*byte);
  EXPECT_EQ(got, H({0, 1, 254, 255}));
}

TEST_F(PortLayerTest, ReceiveFrameCollectsFromTheStartByteToTheEndByte) {
  // Selection matches the port name regardless of letter case.
  layer_->SelectPort(records_, "com1");
  ASSERT_EQ(layer_->selected(), records_[0].Handle);
  struct Row {
    const char* legend;
    Bytes sent, received;
  };
  const Row rows[] = {
      {"garbage before the start byte", H({9, 9, 0, 1, 254, 255}), H({0, 1, 254, 255})},
      {"a second start byte restarts", H({0, 1, 0, 1, 254, 3, 252, 255}),
       H({0, 1, 254, 3, 252, 255})},
      {"silence ends an incomplete frame", H({0, 1, 254}), H({0, 1, 254})},
      {"nothing at all", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.legend);
    layer_->SendSelected(ControlFrame(1, 0));
    // Draining the poll from the station's side leaves only the row's reply on the line.
    line_->Read(200);
    line_->Write(row.sent);
    // Collection restarts at each start byte and ends at the end byte. Silence returns the part
    // gathered so far, or nothing.
    EXPECT_EQ(layer_->ReceiveFrame(), row.received);
  }
}

TEST_F(PortLayerTest, SendAndConfirmResendsOnAResendRequest) {
  layer_->SelectPort(records_, "COM1");
  const Bytes frame = BuildFrame(7, 12, 1, 1, "x");
  // The simulated handheld asks once for a resend and then acknowledges. Three tries are enough,
  // so SendAndConfirm succeeds.
  std::thread handheld([&] {
    EXPECT_EQ(line_->Read(2000), frame);
    line_->Write(ControlFrame(7, kCodeResend));
    EXPECT_EQ(line_->Read(2000), frame);
    line_->Write(ControlFrame(7, kCodeAck));
  });
  EXPECT_TRUE(layer_->SendAndConfirm(frame, 3));
  handheld.join();
  // Nobody answers: every try fails.
  EXPECT_FALSE(layer_->SendAndConfirm(frame, 2));
}

TEST_F(PortLayerTest, MonitorLinesOnlyWhileTheMonitorIsShown) {
  layer_->SendFrame(records_[0], ControlFrame(10, 0));
  EXPECT_TRUE(monitor_.empty());
  hooks_.monitor_visible = true;
  layer_->SendFrame(records_[0], ControlFrame(10, 0));
  // The flag set on the fixture's hooks after the layer was built takes effect on the next send.
  // The line holds the frame's hex, "Tx" and the port name.
  EXPECT_EQ(monitor_, std::vector<std::string>{"000AF5FF TxCOM1"});
}

}  // namespace
}  // namespace driver
