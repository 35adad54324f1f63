// What a StationThread does with a complete answer from a handheld: the power-on answer, page
// requests, message delivery, the duplicate check and the hand-over to the translation,
// and the sending of reply screens.
#include <algorithm>

#include "driver/radio/clock.h"
#include "driver/radio/station_thread.h"

namespace driver {

void StationThread::HandleRequest(TMComDcj& port) {
  TDcjXx& handheld = *port.Served();
  const uint8_t code = handheld.LastCode;
  if (code == 0) return;  // nothing to send: the answer wait moves on
  if (code != 1 && code != 2 && code != 3 && code != 4 && code != kCodeFlashError)
    handheld.ReplyCode = code;

  if (code == kCodePowerOn) {
    SetLogin(handheld.Number, "", "");
    if (std::optional<std::string> name = translator_->ReadHotelName()) {
      SendAwaitingAck(port, PowerOnFrame(handheld.Address(), CurrentLocalTime(), *name));
    } else {
      // Without the name file there is no answer, but the port waits for an acknowledgement
      // all the same: the handheld is left after the resends, and its power-on is not asked
      // for again as a damaged packet and handed to the gateway once more.
      port.State = 1;
      port.ScreenAwaited = false;
    }
    translator_->Translate(port, handheld, *this);
    return;
  }
  if (code == kCodePreviousPage || code == kCodeNextPage) {
    const long n = static_cast<long>(handheld.NextScreen);
    const long k = static_cast<long>(handheld.Screens.size());
    const long page = static_cast<long>(kScreensPerPage);
    // Integer division truncates toward zero, so the first page's previous page is 0.
    handheld.NextScreen =
        static_cast<size_t>(code == kCodePreviousPage ? std::max((n - 1) / page * page - page, 0L)
                                                      : std::min(n / page * page, k / page * page));
    SendNextScreen(port, handheld);
    return;
  }
  if (code == 1 || code == 2) return;
  if (code == kCodeMessageDelivery) {
    DeliverMessage(port, handheld);
    return;
  }
  if (code == kCodeLogin || code == kCodePassword || !IsDuplicate(port, handheld, code))
    translator_->Translate(port, handheld, *this);
}

bool StationThread::IsDuplicate(TMComDcj& port, TDcjXx& handheld, uint8_t code) {
  const Bytes text = static_cast<char>(code) + port.Request;
  const double now = NowMs();
  double window = kDuplicateWindowMs;
  // An order, a bill or a set meal counts as the same request for as long as its reply has
  // not been acknowledged: the time stamp moves with every repeat.
  if (code == 18 || code == 20 || code == 21) {
    handheld.RequestTime = now;
    window = kOrderDuplicateWindowMs;
  }
  if (now < handheld.RequestTime + window && handheld.LastRequest == text &&
      !handheld.Screens.empty()) {
    handheld.NextScreen = 0;
    SendNextScreen(port, handheld);
    return true;
  }
  handheld.LastRequest = text;
  handheld.RequestTime = now;
  handheld.Screens.clear();
  return false;
}

void StationThread::DeliverMessage(TMComDcj& port, TDcjXx& handheld) {
  if (handheld.Outbox.empty()) {
    handheld.PendingCount = 0;
    return;
  }
  SendAwaitingAck(port, handheld.Outbox.front());
  handheld.PendingCount = std::max(0, handheld.PendingCount - 1);
  handheld.Outbox.erase(handheld.Outbox.begin());
}

Bytes StationThread::ScreenFrame(const TDcjXx& handheld) const {
  return BuildFrame(
      handheld.Address(), handheld.ReplyCode, static_cast<uint8_t>(handheld.Screens.size()),
      static_cast<uint8_t>(handheld.NextScreen + 1), handheld.Screens[handheld.NextScreen]);
}

void StationThread::SendAwaitingAck(TMComDcj& port, const Bytes& frame) {
  port.State = 1;
  port.ScreenAwaited = false;
  layer_.SendFrame(port, frame);
}

void StationThread::SendNextScreen(TMComDcj& port, TDcjXx& handheld) {
  if (handheld.NextScreen >= handheld.Screens.size()) return;
  SendAwaitingAck(port, ScreenFrame(handheld));
  port.ScreenAwaited = true;
  ++handheld.NextScreen;
}

}  // namespace driver
