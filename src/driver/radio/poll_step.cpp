// The polling state machine of a StationThread: reading its port byte by byte,
// collecting and acknowledging request packets, and moving on when a handheld is silent,
// answers badly or has been served.
#include "driver/radio/clock.h"
#include "driver/radio/station_thread.h"

namespace driver {

void StationThread::EndTurn() {
  // The line is back: whatever was under way on it is over; poll the handheld in turn.
  if (layer_.ReopenIfDue(station_)) ResumePolling(station_);
  // Once per turn without data, wait instead of spinning.
  if (!data_this_turn_) IdleWait();
  data_this_turn_ = false;
}

void StationThread::ResumePolling(TMComDcj& port) {
  port.EndExchange();
  port.RxBuffer.Clear();
  TDcjXx* handheld = port.Served();
  if (handheld == nullptr || port.Handle == nullptr) return;
  handheld->LastCode = 0;
  layer_.SendFrame(port, ControlFrame(handheld->Address(), kCodePoll));
}

TMComDcj* StationThread::PollStep() {
  TMComDcj& port = station_;
  // A station without handhelds, or whose port is not open, has nothing to poll.
  if (port.Handhelds.empty() || port.Handle == nullptr) {
    EndTurn();
    return nullptr;
  }
  std::optional<uint8_t> byte = layer_.ReadByte(port);
  if (port.Handle == nullptr) {  // the line was lost just now
    EndTurn();
    return nullptr;
  }
  if (!byte && NowMs() - port.Stamp > layer_.wait_time()) {
    byte = layer_.ReadByte(port);
    if (!byte) {
      NoAnswer(port);
      return nullptr;
    }
  }
  if (!byte) {
    EndTurn();
    return nullptr;
  }
  data_this_turn_ = true;
  port.Stamp = NowMs();
  switch (port.RxBuffer.Push(*byte)) {
    case Framer::Result::kOverflow:
      NoAnswer(port);
      return nullptr;
    case Framer::Result::kFrame:
      return &port;
    case Framer::Result::kMore:
      return nullptr;
  }
  return nullptr;
}

bool StationThread::ProcessFrame(TMComDcj& port) {
  if (port.State == 0) return ProcessRequestFrame(port);
  ProcessAckFrame(port);
  return false;
}

bool StationThread::ProcessRequestFrame(TMComDcj& port) {
  TDcjXx& handheld = *port.Served();
  const Bytes frame = port.RxBuffer.frame();
  layer_.LogFrame(frame, "Rx" + port.PortName);
  ParsedFrame parsed = ParseFrame(handheld.Address(), frame);
  if (!parsed.valid || parsed.code == kCodeResend) {
    NoAnswer(port);
    return false;
  }
  if (parsed.code == kNoCode) return true;  // nothing to send
  if (parsed.payload == Bytes(1, static_cast<char>(kFrameEnd))) {
    handheld.LastCode = parsed.code;  // a control code of the handheld's own
    return true;
  }
  if (parsed.payload.size() < 2) {  // a data packet without its paging bytes
    NoAnswer(port);
    return false;
  }
  const int total = static_cast<uint8_t>(parsed.payload[0]);
  const int number = static_cast<uint8_t>(parsed.payload[1]);
  const std::string_view data = std::string_view(parsed.payload).substr(2);
  const int accepted = port.PacketNo;
  if (number != accepted + 1 && number != accepted) {
    NoAnswer(port);
    return false;
  }
  if (total == number) {
    if (number == accepted) {  // the last packet again
      NoAnswer(port);
      return false;
    }
    handheld.LastCode = parsed.code;
    port.Request += data;
    handheld.ItemLength = data.size();
    return true;
  }
  // A packet of several: keep it once (a repeat is acknowledged again, not kept twice).
  if (number == accepted + 1) {
    port.Request += data;
    ++port.PacketNo;
  }
  if (parsed.code == kCodeOrder) handheld.LastCode = kCodeOrder;
  layer_.SendFrame(port, ControlFrame(handheld.Address(), kCodeAck));
  port.Retries = 0;
  return false;
}

void StationThread::ProcessAckFrame(TMComDcj& port) {
  TDcjXx& handheld = *port.Served();
  const Bytes frame = port.RxBuffer.frame();
  layer_.LogFrame(frame, "Rx" + port.PortName);
  ParsedFrame parsed = ParseFrame(handheld.Address(), frame);
  if (!parsed.valid || parsed.code == kCodeResend) {
    NoAnswer(port);  // the frame goes out again, at most twice
    return;
  }
  // Within a page the next screen follows at once; a page ends every four screens.
  if (port.ScreenAwaited && handheld.NextScreen % kScreensPerPage != 0 &&
      handheld.NextScreen < handheld.Screens.size()) {
    port.Retries = 0;
    layer_.SendFrame(port, ScreenFrame(handheld));
    ++handheld.NextScreen;
    return;
  }
  // The page, the reply or the single frame is delivered: an order, a bill or a set meal
  // sent again from now on is a new request.
  if (!handheld.LastRequest.empty()) {
    uint8_t code = static_cast<uint8_t>(handheld.LastRequest[0]);
    if (code == 18 || code == 20 || code == 21 || code == 36) handheld.LastRequest.clear();
  }
  NextHandheld(port);
}

void StationThread::NoAnswer(TMComDcj& port) {
  TDcjXx& handheld = *port.Served();
  port.RxBuffer.Clear();
  if (port.State == 0) {
    if (port.Request.empty() || port.Retries >= 2) {
      NextHandheld(port);  // a partial request is dropped
      return;
    }
    ++port.Retries;
    layer_.SendFrame(port, ControlFrame(handheld.Address(), kCodeResend));
    EndTurn();
    return;
  }
  if (port.Retries < 2) {
    ++port.Retries;
    const Bytes again = port.LastFrame;
    layer_.SendFrame(port, again);
    return;
  }
  NextHandheld(port);
}

void StationThread::NextHandheld(TMComDcj& port) {
  port.EndExchange();
  port.Current = (port.Current + 1) % port.Handhelds.size();
  TDcjXx& next = port.Handhelds[port.Current];
  if (next.PendingCount >= 1) {
    next.LastCode = kCodeMessageDelivery;
    layer_.SendFrame(port, ControlFrame(next.Address(), kCodeMessagesWaiting));
  } else {
    next.LastCode = 0;
    layer_.SendFrame(port, ControlFrame(next.Address(), kCodePoll));
  }
  EndTurn();
}

}  // namespace driver
