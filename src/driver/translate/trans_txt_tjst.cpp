#include "driver/translate/trans_txt_tjst.h"

#include "driver/translate/reply_screens.h"
#include "driver/translate/request_file.h"
#include "exchange/columns.h"
#include "exchange/file_names.h"

namespace driver {
namespace {

// The reply wait takes the replies of slots 1 to 8 only (the gateway keeps 10, 11 and 12
// for its own codes), so only these slots are announced: a request of a higher port is
// written but never executed, and its handheld reads the busy text at once instead of
// after a wait in vain that would hold up every station.
constexpr int kHighestAnnouncedSlot = 8;

}  // namespace

TTransTxt_Tjst::TTransTxt_Tjst(TOperateFile& operate_file, std::string exchange_folder,
                               std::chrono::milliseconds reply_wait)
    : operate_file_(operate_file),
      exchange_folder_(std::move(exchange_folder)),
      reply_wait_(reply_wait) {}

void TTransTxt_Tjst::Translate(TMComDcj& port, TDcjXx& handheld, PollingActions& actions) {
  const uint8_t code = handheld.LastCode;
  const std::string& data = port.Request;
  exchange::Lines request = RequestLines(code, handheld.Number, data, handheld.ItemLength);
  handheld.Header = request.front();

  const int slot = SlotOf(port.PortName);
  const bool announced = slot >= 1 && slot <= kHighestAnnouncedSlot;
  if (slot >= 1) operate_file_.SendRequest(slot, request, announced);

  if (code == kCodePowerOn) return;  // answered already; the gateway is only told
  if (code == kCodeMessage) {
    actions.SendAwaitingAck(port, ControlFrame(handheld.Address(), kCodeAck));
    return;
  }

  exchange::Lines reply;
  if (!announced || !operate_file_.AwaitReply(handheld.Header, reply, reply_wait_)) {
    LayoutText(BusyText(), handheld);
    actions.SendNextScreen(port, handheld);
    handheld.LastRequest.clear();  // the same request sent again is translated again
    return;
  }
  if (code == kCodeLogin || code == kCodePassword) {
    AnswerLogin(code, reply, data, port, handheld, actions);
    return;
  }
  LayoutReply(exchange::Lines(reply.begin() + 1, reply.end()), handheld);
  actions.SendNextScreen(port, handheld);
}

void TTransTxt_Tjst::AnswerLogin(uint8_t code, const exchange::Lines& reply,
                                 const std::string& data, TMComDcj& port, TDcjXx& handheld,
                                 PollingActions& actions) {
  // A reply without its result line counts as a refusal, so the handheld still gets an answer.
  const std::string result_line = reply.size() > 1 ? reply[1] : std::string();
  const bool success = !result_line.empty() && result_line[0] == '1';
  const std::string name = exchange::Columns(result_line, 3, 10);
  if (code == kCodeLogin) {
    if (success)
      actions.SetLogin(handheld.Number, exchange::Trim(exchange::Columns(data, 11, 14)), name);
    else
      actions.SetLogin(handheld.Number, "", "");
  }
  actions.SendAwaitingAck(port, LoginAnswerFrame(handheld.Address(), code, success ? 1 : 2, name));
}

std::optional<std::string> TTransTxt_Tjst::ReadHotelName() {
  exchange::Lines lines;
  if (!exchange::ReadLines(exchange::FindNoCase(exchange_folder_, exchange::kHotelNameFile), lines))
    return std::nullopt;
  return lines.empty() ? std::string() : lines.front();
}

}  // namespace driver
