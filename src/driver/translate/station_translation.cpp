/*
 * Wires one station's TOperateFile into its TTransTxt_Tjst, so every request of that station is
 * exchanged through that station's own queue.
 */
#include "driver/translate/station_translation.h"

#include "exchange/file_names.h"

namespace driver {

// operate_file_ is declared first, so it exists before translation_ keeps a reference to it and is
// destroyed after it.
StationTranslation::StationTranslation(const std::string& site_folder,
                                       const std::atomic<int64_t>& gateway,
                                       exchange::ThreadQueue& queue,
                                       std::chrono::milliseconds reply_wait)
    : operate_file_(site_folder, gateway, queue),
      translation_(operate_file_, exchange::ExchangeFolder(site_folder), reply_wait) {}

}  // namespace driver
