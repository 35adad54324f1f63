#include "exchange/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace exchange {
namespace {

// Length of the UTF-8 sequence that starts at `p`, or 0 when the bytes are not a valid
// sequence.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  size_t len = p[0] < 0x80           ? 1
               : (p[0] >> 5) == 0x6  ? 2
               : (p[0] >> 4) == 0xE  ? 3
               : (p[0] >> 3) == 0x1E ? 4
                                     : 0;
  if (len == 0 || len > left) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return len;
}

// Runs iconv over the whole input. On a sequence it cannot convert it calls
// `skip(src, left)`, which says how many input bytes to drop, and appends `replacement`.
// One open conversion descriptor per direction and thread: opening one loads the
// character set tables, which costs far more than converting a line.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

template <typename Skip>
std::string Convert(const Converter& converter, std::string_view in, std::string_view replacement,
                    Skip skip) {
  iconv_t cd = converter.get();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for every text
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[1024];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    out.append(replacement);
    size_t n =
        errno == EINVAL ? src_left : skip(reinterpret_cast<const unsigned char*>(src), src_left);
    src += n;
    src_left -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  // A valid character that GBK lacks is dropped whole; a malformed byte alone.
  thread_local const Converter converter("GBK", "UTF-8");
  return Convert(converter, utf8, "?", [](const unsigned char* p, size_t left) {
    size_t len = Utf8SequenceLength(p, left);
    return len == 0 ? size_t{1} : len;
  });
}

std::string ToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  // Every valid GBK character has a Unicode form, so a failure is a malformed byte.
  thread_local const Converter converter("UTF-8", "GBK");
  return Convert(converter, gbk, "\xEF\xBF\xBD",
                 [](const unsigned char*, size_t) { return size_t{1}; });
}

}  // namespace exchange
