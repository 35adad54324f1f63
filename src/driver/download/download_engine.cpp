/*
 * Runs a download in sequence. First the search marks which chosen handhelds answered the notice.
 * Then each chosen content is broadcast record by record, and every connected handheld is polled
 * until it confirms or drops out. Finally the end frames go to those still connected. The shared
 * flag is checked at each step, and each change of status reaches the observer as a text built by
 * DownloadStatusText.
 */
#include "driver/download/download_engine.h"

#include <thread>

#include "driver/radio/clock.h"
#include "exchange/gbk.h"

namespace driver {

std::string DownloadStatusText(bool flag, int stage, bool connected, int r, int count) {
  using exchange::G;
  if (!flag) return G("用户终止");
  // Stage 0 is the search and stage 1 the end; a stage that is not a content index also falls to
  // the final text.
  if (stage == DownloadEngine::kStageSearch)
    return connected ? G("正准备下载") : G("正在搜索中...");
  const DownloadContent* content = ContentAt(stage);
  if (stage == DownloadEngine::kStageDone || content == nullptr || !connected)
    return connected ? G("下载成功!") : G("下载失败!");
  return G("正在下载...") + std::string(10, ' ') + G(content->name) + G("数据  ") +
         std::to_string(r) + "/" + std::to_string(count);
}

void DownloadEngine::UpdateStatus(size_t position, int stage, int r) {
  const bool connected = state_.connected[position] != 0;
  observer_.Status(position, state_.handhelds[position],
                   DownloadStatusText(state_.flag(), stage, connected, r, state_.record_count),
                   connected);
}

void DownloadEngine::ShowAll(const std::string& text) {
  for (size_t i = 0; i < state_.handhelds.size(); ++i)
    observer_.Status(i, state_.handhelds[i], text, state_.connected[i] != 0);
}

bool DownloadEngine::AnyConnected() const {
  for (char connected : state_.connected)
    if (connected) return true;
  return false;
}

void DownloadEngine::RunDownload() {
  // Every chosen handheld starts unconnected, so one that never answers the notice is marked done
  // with a failure text after the search.
  state_.connected.assign(state_.handhelds.size(), 0);
  for (size_t i = 0; i < state_.handhelds.size(); ++i) UpdateStatus(i, kStageSearch, 0);
  if (!Search()) return;
  for (size_t i = 0; i < state_.handhelds.size(); ++i)
    if (!state_.connected[i]) UpdateStatus(i, kStageDone, 0);
  layer_.set_selected_wait_time(kAnswerWaitMs);
  for (const DownloadContent& content : DownloadContents()) {
    if (!state_.contents[static_cast<size_t>(content.index)]) continue;
    if (!SendContent(content)) return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(kSettleMs * scale_));
  EndDownload();
}

bool DownloadEngine::Search() {
  const double start = NowMs();
  for (;;) {
    // The search ends after kSearchMs times the scale, or earlier once every handheld is connected
    // and nothing was tried in a pass.
    if (NowMs() - start >= kSearchMs * scale_) return true;
    bool tried = false;
    for (size_t i = 0; i < state_.handhelds.size(); ++i) {
      if (state_.connected[i]) continue;
      if (!state_.flag()) {
        EndDownload();
        return false;
      }
      tried = true;
      const uint8_t address = static_cast<uint8_t>(state_.handhelds[i]);
      if (layer_.SendAndConfirm(ControlFrame(address, kCodeDownloadNotice), kNoticeTries)) {
        state_.connected[i] = 1;
        UpdateStatus(i, kStageSearch, 0);
      }
    }
    if (!tried) return true;
  }
}

bool DownloadEngine::SendContent(const DownloadContent& content) {
  int count = file_.LoadContent(exchange_folder_, content);
  // An empty or unreadable file still sends one record, which padding makes blank.
  if (count == 0) count = 1;
  state_.record_count = count;
  for (int r = 1; r <= count; ++r) {
    layer_.PurgeSelected();
    if (!state_.flag()) {
      EndDownload();
      return false;
    }
    if (!AnyConnected()) {
      EndDownload();
      observer_.Message(exchange::G("下载失败!"), exchange::G("提示"));
      return false;
    }
    state_.record_number = r;
    SendRecord(content, r);
  }
  return true;
}

void DownloadEngine::SendRecord(const DownloadContent& content, int r) {
  std::string text = file_.ContentLine(r);
  // Cut or padded with spaces to the content's width; a 10-byte line of 菜品 (width 100) gets 90
  // spaces.
  text.resize(static_cast<size_t>(content.width), ' ');
  const Bytes frame =
      DownloadRecordFrame(static_cast<uint8_t>(content.code()), state_.record_count, r, text);
  const bool first = r == 1;
  if (state_.flag()) {
    layer_.SendSelected(frame);
    // For 菜品 the first record waits 10000 ms and each later one 250 ms, both times the scale.
    state_.Pause((first ? content.first_pause_ms : content.later_pause_ms) * scale_);
  }
  for (size_t i = 0; i < state_.handhelds.size(); ++i) {
    if (!state_.connected[i]) continue;
    UpdateStatus(i, content.index, r);
    const uint8_t address = static_cast<uint8_t>(state_.handhelds[i]);
    // Each connected handheld is polled up to kRecordAttempts times, with the record broadcast
    // again after each failed poll; after the last failure it is dropped, and SendContent's
    // AnyConnected check ends the download once nobody is left.
    for (int attempt = 1;; ++attempt) {
      // Returns at once; the end frames follow from the next flag check in SendContent or from
      // RunDownload's own end.
      if (!state_.flag()) return;
      if (PollConfirms(address)) break;
      if (attempt == kRecordAttempts) {
        state_.connected[i] = 0;
        UpdateStatus(i, content.index, r);  // shows at once that it dropped out
        break;
      }
      layer_.SendSelected(frame);
      state_.Pause((first ? content.first_resend_ms : content.later_resend_ms) * scale_);
    }
  }
}

bool DownloadEngine::PollConfirms(uint8_t address) {
  layer_.SendSelected(ControlFrame(address, kCodePoll));
  const Bytes answer = layer_.ReceiveFrame();
  layer_.LogFrame(answer, "Rx");
  if (answer.empty()) return false;
  const ParsedFrame parsed = ParseFrame(address, answer);
  if (!parsed.valid) return false;
  // A valid answer confirms unless it carries no code, a resend request or a flash error.
  return parsed.code != kNoCode && parsed.code != kCodeResend && parsed.code != kCodeFlashError;
}

void DownloadEngine::EndDownload() {
  for (size_t i = 0; i < state_.handhelds.size(); ++i) {
    if (!state_.connected[i]) continue;
    const uint8_t address = static_cast<uint8_t>(state_.handhelds[i]);
    // A handheld that does not confirm the end is marked unconnected, so its final status shows
    // failure.
    if (!layer_.SendAndConfirm(ControlFrame(address, kCodeDownloadEnd), kEndTries))
      state_.connected[i] = 0;
  }
  for (size_t i = 0; i < state_.handhelds.size(); ++i) UpdateStatus(i, kStageDone, 0);
}

}  // namespace driver
