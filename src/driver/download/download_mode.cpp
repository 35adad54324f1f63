/*
 * Runs one download on a station's port: it awaits the gateway's go-ahead, then either runs the
 * engine or shows why it never began, and in every case resets the wait time, clears the active
 * mark and reports the end.
 */
#include "driver/download/download_mode.h"

#include "exchange/gbk.h"

namespace driver {

std::string NoGoAheadText() {
  return exchange::G("网关无应答,下载未开始");
}

void RunDownloadMode(const TMComDcj& station, PortLayer& layer, DownloadState& state,
                     DownloadObserver& observer, const DownloadModeContext& context) {
  layer.SelectPort(station);
  DownloadEngine engine(layer, state, observer, context.exchange_folder);
  const bool go_ahead =
      context.await_go_ahead && context.await_go_ahead([&state] { return !state.flag(); });
  if (go_ahead) {
    engine.RunDownload();
  } else if (!state.flag()) {
    engine.ShowAll(DownloadStatusText(false, DownloadEngine::kStageDone, false, 0, 0));
  } else {
    // Without the go-ahead nothing was sent; say so instead of ending without a word.
    engine.ShowAll(NoGoAheadText());
    if (context.log_error)
      context.log_error(exchange::G("网关5秒内未允许下载(WM_LINK 11 无回应),下载未开始 ") +
                        state.port + " U_Download--1");
  }
  layer.set_selected_wait_time(0);
  state.set_active(false);
  observer.Ended();
}

}  // namespace driver
