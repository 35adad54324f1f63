// Fuzz target: reading a POS server answer, as every operation does. The first byte picks
// whether "msg" is read only on failure and whether the rest is repeated a hundred times
// inside "data" (so nesting far past the limit is tried); the rest is the answer text.
// Nothing crashes or overflows the stack, every refusal is a PosValueError, and an answer
// that was read holds no value nested deeper than the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/posapi/pos_answer.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The deepest nesting of a value, walked without recursion.
size_t Depth(const gateway::Json& root) {
  size_t deepest = 0;
  std::vector<std::pair<const gateway::Json*, size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *value) pending.push_back({&child, depth + 1});
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool msg_on_failure_only = (data[0] & 1) != 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 2) != 0) {
    std::string repeated;
    for (int i = 0; i < 100; ++i) repeated += text;
    text = R"({"success":true,"msg":"","data":)" + repeated + "}";
  }
  gateway::AnswerReading reading;
  try {
    gateway::ReadAnswer(text, msg_on_failure_only, reading);
    if (!reading.decided) return 0;
    Check(reading.code == "1" || reading.code == "0");
    Check(Depth(reading.parsed) <= gateway::kMaxAnswerDepth);
    // What the operations read from a successful answer.
    const gateway::Json* data_member = gateway::FindMember(&reading.parsed, "data");
    const gateway::Json* user = gateway::FindMember(data_member, "userInfo");
    for (const char* key : {"accountId", "userName", "loginName", "accessToken"}) {
      try {
        (void)gateway::ReadText(user, key);
      } catch (const gateway::PosValueError&) {
      }
    }
    try {
      (void)gateway::ReadText(data_member, "tableName");
    } catch (const gateway::PosValueError&) {
    }
  } catch (const gateway::PosValueError&) {
    Check(reading.code == "0" || reading.code == "1");
  }
  return 0;
}
