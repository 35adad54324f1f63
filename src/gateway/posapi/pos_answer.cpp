#include "gateway/posapi/pos_answer.h"

#include "exchange/columns.h"
#include "exchange/gbk.h"

namespace gateway {
namespace {

using exchange::G;

// The library's tree builder, stopped at the first object or array nested deeper than
// kMaxAnswerDepth. The parser itself keeps its state on the heap; only the values built
// from the text could be deep, and they never are.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit DepthLimitedBuilder(Json& root) : Base(root, true) {}

  bool start_object(std::size_t length) { return Enter() && Base::start_object(length); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool start_array(std::size_t length) { return Enter() && Base::start_array(length); }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool Enter() {
    if (++depth_ > kMaxAnswerDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }
  size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

Json ParseAnswer(std::string_view utf8) {
  if (utf8.size() > kMaxAnswerBytes)
    throw PosValueError(G("返回内容过大：") + std::to_string(utf8.size()) + G("字节"));
  Json root;
  DepthLimitedBuilder builder(root);
  bool complete = false;
  try {
    complete = Json::sax_parse(utf8, &builder);
  } catch (const nlohmann::json::exception& error) {
    // The library speaks UTF-8; the position it names helps to find the fault.
    throw PosValueError(G("返回内容不是有效的JSON：") + exchange::ToGbk(error.what()));
  }
  if (builder.too_deep())
    throw PosValueError(G("返回内容嵌套超过") + std::to_string(kMaxAnswerDepth) + G("层"));
  if (!complete) throw PosValueError(G("返回内容不是有效的JSON"));
  return root;
}

void ReadAnswer(std::string_view utf8, bool msg_on_failure_only, AnswerReading& reading) {
  reading = AnswerReading{};
  if (exchange::Trim(utf8).empty()) return;
  if (utf8.find("success") == std::string_view::npos) return;
  reading.decided = true;
  reading.parsed = ParseAnswer(utf8);
  if (!msg_on_failure_only) reading.message = ReadText(reading.parsed, "msg");
  const Json* success = FindMember(&reading.parsed, "success");
  if (success == nullptr) throw PosValueError(G("返回内容缺少 success"));
  // Only a real boolean counts: a server that sends "true" or 1 is not trusted to mean it.
  if (!success->is_boolean()) throw PosValueError(G("返回内容的 success 不是布尔值"));
  reading.code = success->get<bool>() ? "1" : "0";
  if (msg_on_failure_only && reading.code != "1") reading.message = ReadText(reading.parsed, "msg");
}

const Json* FindMember(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto member = object->find(key);
  return member == object->end() ? nullptr : &*member;
}

}  // namespace gateway
