/*
 * Works out the shortest time a gateway download of the exchange folder's files can take, copies
 * the demo files into that folder, and checks afterwards that the simulated handhelds received
 * every file intact. FloorMs and HoldEveryFile walk the same list: DownloadContents filtered by
 * GatewayContents. The floor therefore covers exactly the files the check compares. CopyDemoFiles
 * has to run before either, since both read the files it places.
 */
#include "download_floor.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "driver/download/download_contents.h"
#include "driver/radio/frame.h"
#include "exchange/file_names.h"
#include "exchange/text_lines.h"

namespace downloadbench {
namespace {

// The demo restaurant's data files and the contents they are.
const std::pair<const char*, const char*> kFiles[] = {{"dishes.TXT", "菜品"},
                                                      {"categories.TXT", "菜品类别"},
                                                      {"tables.TXT", "包房名称"},
                                                      {"set_meals.TXT", "菜品套餐"},
                                                      {"set_meal_contents.TXT", "菜品套餐内容"},
                                                      {"requests.TXT", "客户要求"},
                                                      {"return_reasons.TXT", "退菜理由"}};

// A handheld's answer carries no framing overhead, only its bytes at 960 per second: a 6-byte
// answer takes 6 * 1000 / 960 = 6.25 ms.
double AnswerMs(size_t bytes) {
  return static_cast<double>(bytes) * 1000.0 / 960.0;
}

}  // namespace

// Each file is renamed to the name DataFileName gives its content; copy_file without options fails
// with an exception if the target already exists.
void CopyDemoFiles(const std::string& source_dir, const std::string& txt) {
  for (auto [golden, content] : kFiles)
    std::filesystem::copy_file(source_dir + "/tests/unit/mapping/golden/codes1/" + golden,
                               exchange::JoinPath(txt, exchange::DataFileName(content)));
}

double FloorMs(const std::string& txt, int handhelds) {
  const double exchange = driver::TransmissionMs(4) + AnswerMs(6);  // poll and its answer
  const double control = driver::TransmissionMs(6) + AnswerMs(6);   // notice or end, answered
  // The search costs one answered control frame per handheld, and the end frames add the same
  // again in the return value.
  double floor = handhelds * control;                               // the search
  const driver::ContentFlags chosen = driver::GatewayContents();
  for (const driver::DownloadContent& content : driver::DownloadContents()) {
    if (!chosen[static_cast<size_t>(content.index)]) continue;
    exchange::Lines lines;
    exchange::ReadLines(driver::ContentPath(txt, content), lines);
    // A record's frame is its content width plus 8 and 4 more bytes, passed to TransmissionMs.
    const double record_air = driver::TransmissionMs(static_cast<size_t>(content.width) + 8 + 4);
    // An empty file still costs one record, so the loop runs at least once. The first record waits
    // first_pause_ms and every later one later_pause_ms.
    for (size_t r = 1; r <= std::max<size_t>(lines.size(), 1); ++r) {
      const double pause = r == 1 ? content.first_pause_ms : content.later_pause_ms;
      // The record's air time runs inside its pause, so only the longer of the two counts. For
      // example, a 50 ms pause and 30 ms of air add 50 ms, plus one poll-and-answer per handheld.
      floor += std::max(pause, record_air) + handhelds * exchange;
    }
  }
  // Adds the 100 ms wait before the end frames.
  return floor + 100 + handhelds * control;
}

// Stops at the first handheld that is missing a file or is not found. A false return from With
// counts as incomplete.
bool HoldEveryFile(handheldsim::SimStation& station, const std::string& txt, int first, int last) {
  bool complete = true;
  for (int h = first; h <= last && complete; ++h) {
    const bool found =
        station.With(static_cast<uint8_t>(h), [&](handheldsim::SimHandheld& handheld) {
          for (const driver::DownloadContent& content : driver::DownloadContents()) {
            if (!driver::GatewayContents()[static_cast<size_t>(content.index)]) continue;
            std::string file;
            exchange::ReadFile(driver::ContentPath(txt, content), file);
            auto it = handheld.download().stored().find(content.code());
            // The stored lines are joined back into one text and compared with the file's raw
            // bytes, so any difference in line endings or content fails the check.
            if (it == handheld.download().stored().end() || exchange::JoinLines(it->second) != file)
              complete = false;
          }
        });
    complete = complete && found;
  }
  return complete;
}

}  // namespace downloadbench
