// Runs a fuzz target without libFuzzer: over its seed files and a fixed number of
// pseudo-random inputs, so the target is exercised by every compiler. Usage:
// <program> [runs] [seed files...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long runs = argc > 1 ? std::atol(argv[1]) : 20000;
  for (int i = 2; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::string input = bytes.str();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::mt19937 random(20261213);
  // Inputs are built from frame-like and JSON-like pieces as well as noise, so that valid
  // frames and answers occur.
  const std::vector<std::string> pieces = {std::string(1, '\0'),
                                           "\x01\xFE",
                                           "\x12\xED",
                                           "\x03\x01\x01",
                                           "\xFF",
                                           "\x05\xFA\xFF",
                                           "\xB5\xE3",
                                           "\r\n",
                                           "{\"success\":true,",
                                           "{\"success\":false,",
                                           "\"msg\":\"\xE5\x8F\xB0\"",
                                           "\"data\":",
                                           "{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           "\"userInfo\":{\"accountId\":1}",
                                           "\x02["};
  for (long run = 0; run < runs; ++run) {
    std::string input;
    size_t parts = random() % 24;
    for (size_t p = 0; p < parts; ++p) {
      if (random() % 2)
        input += pieces[random() % pieces.size()];
      else
        input += static_cast<char>(random() % 256);
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  std::printf("%ld inputs without a fault\n", runs);
  return 0;
}
