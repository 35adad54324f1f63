// What the download benchmarks share: the demo restaurant's data files, the floor of a
// download of them, and the check that every handheld holds them byte for byte.
//
// The floor, for an exchange without a single repeat: the search sends each handheld the
// notice and gets its answer; each record is broadcast and followed by its pause (the
// record's air time runs inside the pause), then every handheld is polled and answers;
// 100 ms before the end frames, each answered. A driver's frame of n bytes takes
// (n + 8) / 960 s on the air, a handheld's answer n / 960 s, as the simulated station sends them.
#pragma once

#include <string>

#include "sim_station.h"

namespace downloadbench {

// Copies the demo restaurant's data files (菜品, 菜品类别, 包房名称, 菜品套餐 with its
// contents, 客户要求, 退菜理由) from the sources into the exchange folder `txt`.
void CopyDemoFiles(const std::string& source_dir, const std::string& txt);

// The floor in milliseconds for `handhelds` handhelds and the files in `txt`.
double FloorMs(const std::string& txt, int handhelds);

// True when handhelds `first` to `last` of `station` hold every file the gateway's
// download sends, byte for byte, as they lie in `txt`.
bool HoldEveryFile(handheldsim::SimStation& station, const std::string& txt, int first, int last);

}  // namespace downloadbench
