/*
 * Opens, reopens and closes the station serial ports and moves frames over them for the polling
 * threads and for the test mode and download. A record's Handle is a raw pointer into ports_,
 * which owns every open SerialPort under mutex_. A handle is always set to none before Forget or
 * ClosePorts destroys the port, so no record points at a freed port. A lost device is dropped by
 * DropIfLost and later opened again by ReopenIfDue. The selected-port operations share
 * expected_end_ and answer_timeout_: SendSelected sets them and ReceiveFrame waits by them.
 */
#include "driver/radio/port_layer.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "driver/radio/clock.h"
#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace driver {
namespace {

// Every log entry ends with this tag and a number from --1 to --4 that tells which step wrote it.
constexpr const char* kUnit = "MultCom_Operate";

}  // namespace

// The name is trimmed and upper-cased, and all of it after "COM" must be a number of 1 or more:
// "com3" gives /dev/ttyS2, while "COM", "COM0" and "COM3a" give an empty path.
std::string DefaultDevicePath(const std::string& port_name) {
  std::string upper = exchange::UpperAscii(exchange::Trim(port_name));
  if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0) {
    int number = 0;
    auto [end, error] = std::from_chars(upper.data() + 3, upper.data() + upper.size(), number);
    if (error == std::errc() && end == upper.data() + upper.size() && number >= 1)
      return "/dev/ttyS" + std::to_string(number - 1);
  }
  // Never a name taken as a path: "OM10" would be a file of the driver's folder.
  return {};
}

// Any character in those columns that is not a digit, or columns that trim to nothing, make
// from_chars fail, and the slot is 0.
int SlotOf(const std::string& port_name) {
  std::string digits = exchange::Trim(exchange::Columns(port_name, 4, 5));
  int slot = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), slot);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return slot;
}

PortLayer::PortLayer(std::function<std::string(const std::string&)> device_of, RadioHooks& hooks)
    : device_of_(std::move(device_of)), hooks_(hooks) {}

PortLayer::~PortLayer() = default;

// With no mapping function given, only the COMn default applies.
std::string PortLayer::DeviceOf(const std::string& port_name) const {
  return device_of_ ? device_of_(port_name) : DefaultDevicePath(port_name);
}

std::unique_ptr<SerialPort> PortLayer::OpenDevice(const TMComDcj& record, std::string* text,
                                                  std::string* detail, OpenFailure* failure) const {
  using Kind = OpenFailure::Kind;
  const std::string device = exchange::Trim(DeviceOf(record.PortName));
  *failure = OpenFailure{Kind::kNone, device, {}};
  // An unmapped name is never opened at all, so no name can be used as a relative file path.
  if (device.empty()) {
    failure->kind = Kind::kUnmapped;
    *text = exchange::G("打开通信端口(") + record.PortName + exchange::G(")错误!");
    *detail = exchange::G("端口名无法映射到设备: 基站端口应为COM1到COM9, 用") +
              exchange::G(" Orvex --set-port COM1 /dev/serial/by-id/... 映射到设备");
    return nullptr;
  }
  SerialPort::OpenError error;
  auto port = SerialPort::Open(device, &error, &failure->reason);
  if (port) {
    failure->kind = Kind::kNone;
    return port;
  }
  switch (error) {
    case SerialPort::OpenError::kMissing:
      failure->kind = Kind::kMissing;
      break;
    case SerialPort::OpenError::kPermission:
      failure->kind = Kind::kPermission;
      break;
    case SerialPort::OpenError::kHeld:
      failure->kind = Kind::kHeld;
      break;
    case SerialPort::OpenError::kSetup:
      failure->kind = Kind::kSetup;
      break;
    // Any other open error is reported as the general kOpen kind.
    default:
      failure->kind = Kind::kOpen;
      break;
  }
  *text = failure->kind != Kind::kSetup
              ? exchange::G("打开通信端口(") + record.PortName + exchange::G(")错误!")
              : exchange::G("通信端口(") + record.PortName + exchange::G(")设置错误!");
  // The device path is UTF-8 like every file name; the reason is the system's (ASCII or
  // UTF-8 after the locale).
  *detail = exchange::ToGbk(device) + ": " + exchange::ToGbk(failure->reason);
  return nullptr;
}

void PortLayer::OpenPort(TMComDcj& record) {
  // The handle is cleared first, so a failed open leaves the record without a port.
  record.Handle = nullptr;
  record.Lost = false;
  std::string text, detail;
  OpenFailure failure;
  auto port = OpenDevice(record, &text, &detail, &failure);
  {
    std::lock_guard lock(mutex_);
    // The result is kept even on success, so last_failure() always describes the latest attempt.
    last_failure_ = failure;
  }
  if (!port) {
    if (hooks_.log_error) hooks_.log_error(text + " " + detail + " " + kUnit + "--1");
    if (hooks_.show_message) hooks_.show_message(text + " " + detail, exchange::G("提示"));
    return;
  }
  // The record only borrows the port; ports_ owns it until ClosePorts or Forget removes it.
  record.Handle = port.get();
  std::lock_guard lock(mutex_);
  ports_.push_back(std::move(port));
}

void PortLayer::ClosePorts(std::vector<TMComDcj>& records) {
  // Handles are cleared before ports_ is emptied, so no record keeps a pointer to a destroyed
  // port.
  for (TMComDcj& record : records) record.Handle = nullptr;
  selected_ = nullptr;
  std::lock_guard lock(mutex_);
  ports_.clear();
}

void PortLayer::Forget(SerialPort* port) {
  // Only the station that held it ever selected it: nobody else compares.
  SerialPort* expected = port;
  // selected_ is cleared only if it still points at this port; a different selected port stays
  // selected.
  selected_.compare_exchange_strong(expected, nullptr);
  std::lock_guard lock(mutex_);
  std::erase_if(ports_,
                [port](const std::unique_ptr<SerialPort>& open) { return open.get() == port; });
}

void PortLayer::ClosePort(TMComDcj& record) {
  SerialPort* port = record.Handle;
  record.Handle = nullptr;
  // Clearing Lost as well keeps ReopenIfDue from ever opening this station again.
  record.Lost = false;
  if (port == nullptr) return;
  Forget(port);
}

bool PortLayer::DropIfLost(TMComDcj& record) {
  if (record.Handle == nullptr || !record.Handle->lost()) return false;
  SerialPort* port = record.Handle;
  if (hooks_.log_error)
    hooks_.log_error(exchange::G("通信端口(") + record.PortName + exchange::G(")已断开: ") +
                     port->device() + ": " + port->lost_reason() +
                     exchange::G(", 等待设备重新连接 ") + kUnit + "--3");
  record.Handle = nullptr;
  record.Lost = true;
  // Reopening is tried no earlier than 2000 ms from now; for example, a port lost at 1000 ms is
  // retried at 3000 ms or later.
  record.ReopenAt = NowMs() + kReopenIntervalMs;
  Forget(port);
  return true;
}

bool PortLayer::ReopenIfDue(TMComDcj& record) {
  if (!record.Lost || NowMs() < record.ReopenAt) return false;
  std::string text, detail;
  OpenFailure failure;
  auto port = OpenDevice(record, &text, &detail, &failure);
  if (!port) {
    // Still gone (or held by another program): try again later, without a word each time.
    record.ReopenAt = NowMs() + kReopenIntervalMs;
    return false;
  }
  if (hooks_.log_error)
    hooks_.log_error(exchange::G("通信端口(") + record.PortName + exchange::G(")已重新打开: ") +
                     port->device() + " " + kUnit + "--4");
  record.Lost = false;
  record.Handle = port.get();
  std::lock_guard lock(mutex_);
  ports_.push_back(std::move(port));
  return true;
}

void PortLayer::SendFrame(TMComDcj& record, const Bytes& frame) {
  if (record.Handle == nullptr) return;
  try {
    // Answer bytes still waiting belong to an exchange that is over.
    if (record.Handle->BytesWaiting() > 0) record.Handle->PurgeInputAndOutput();
    record.Handle->Write(frame);
    // When the write shows the device is gone, the port is dropped and the frame is neither kept
    // nor logged.
    if (DropIfLost(record)) return;
    record.RxBuffer.Clear();
    record.LastFrame = frame;
    // The silence timer of polling starts at the end of the transmission: a 10-byte frame gives
    // (10 + 8) * 1000 / 960 = 18.75 ms after now.
    record.Stamp = NowMs() + TransmissionMs(frame.size());
    LogFrame(frame, "Tx" + record.PortName);
  } catch (const std::exception& error) {
    if (hooks_.log_error) hooks_.log_error(std::string(error.what()) + " " + kUnit + "--2");
  }
}

std::optional<uint8_t> PortLayer::ReadByte(TMComDcj& record) {
  if (record.Handle == nullptr) return std::nullopt;
  int waiting = record.Handle->BytesWaiting();
  // A lost device is only noticed when nothing is waiting or a read fails, never while data keeps
  // coming.
  if (waiting <= 0) {
    DropIfLost(record);
    return std::nullopt;
  }
  if (waiting > kQueueLimit) {
    record.Handle->PurgeInput();
    return std::nullopt;
  }
  std::optional<uint8_t> byte = record.Handle->ReadOne();
  if (!byte) DropIfLost(record);
  return byte;
}

void PortLayer::SelectPort(const std::vector<TMComDcj>& records, const std::string& name) {
  for (const TMComDcj& record : records) {
    if (exchange::EqualsNoCase(record.PortName, name)) {
      // The name is matched without regard to case; when no record matches, the selection stays as
      // it was.
      selected_ = record.Handle;
      return;
    }
  }
}

void PortLayer::SendSelected(const Bytes& frame) {
  double transmission = TransmissionMs(frame.size());
  expected_end_ = NowMs() + transmission;
  // The allowance counts from the start of sending: with the default 60 ms, a 10-byte frame waits
  // 18.75 + 60 = 78.75 ms.
  answer_timeout_ = transmission + selected_wait_time();
  // The timing is set even when no port is selected, so a later ReceiveFrame simply times out.
  if (SerialPort* selected = selected_.load()) selected->Write(frame);
  LogFrame(frame, "Tx");
}

std::optional<uint8_t> PortLayer::ReadByteSelected() {
  SerialPort* selected = selected_.load();
  if (selected == nullptr) return std::nullopt;
  int waiting = selected->BytesWaiting();
  if (waiting <= 0) return std::nullopt;
  if (waiting > kQueueLimit) {
    selected->PurgeInput();
    return std::nullopt;
  }
  return selected->ReadOne();
}

void PortLayer::PurgeSelected() {
  SerialPort* selected = selected_.load();
  if (selected != nullptr && selected->BytesWaiting() > 0) selected->PurgeInput();
}

Bytes PortLayer::ReceiveFrame() {
  Bytes buffer;
  double last = NowMs();
  for (;;) {
    std::optional<uint8_t> byte = ReadByteSelected();
    // Silence is measured from the last byte received, or from the call when none has come; one
    // more read is tried before giving up.
    if (!byte && NowMs() - last > answer_timeout_) {
      byte = ReadByteSelected();
      if (!byte) break;
    }
    if (!byte) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    last = NowMs();
    if (*byte == kFrameStart) {
      buffer.assign(1, static_cast<char>(*byte));
      // Each start byte reports, in whole milliseconds, how far it came after the frame's expected
      // end of transmission, but only when it came late.
      double late = std::round(last) - std::round(expected_end_);
      if (late > 0 && hooks_.status)
        hooks_.status(exchange::G(" 最后响应时间间隔: ") +
                      std::to_string(static_cast<long long>(late)) + exchange::G(" 毫秒"));
      continue;
    }
    if (buffer.size() > Framer::kMaxBytes) break;
    if (buffer.empty()) continue;  // bytes before a start byte
    buffer += static_cast<char>(*byte);
    if (*byte == kFrameEnd) break;
  }
  // Whatever follows the answer is purged, so it cannot be taken for the next answer.
  PurgeSelected();
  return buffer;
}

bool PortLayer::SendAndConfirm(const Bytes& frame, int tries) {
  // A frame of one byte or none is checked against address 0.
  uint8_t address = frame.size() > 1 ? static_cast<uint8_t>(frame[1]) : 0;
  SendSelected(frame);
  // `tries` counts every send: 3 means the first send and at most two resends. With 0 or fewer,
  // the frame is sent once and false is returned without waiting.
  for (int attempt = 1; attempt <= tries; ++attempt) {
    Bytes answer = ReceiveFrame();
    LogFrame(answer, "Rx");
    ParsedFrame parsed = ParseFrame(address, answer);
    if (parsed.valid && parsed.code != kCodeResend) return true;
    if (attempt < tries) SendSelected(frame);
  }
  return false;
}

void PortLayer::LogFrame(const Bytes& bytes, const std::string& tag) {
  if (!hooks_.monitor_visible.load() || !hooks_.monitor) return;
  hooks_.monitor(HexLine(bytes) + " " + tag);
}

}  // namespace driver
