/*
 * Compares a test's output bytes with a file under the source tree's tests folder, or rewrites
 * that file instead. Both the writing and the reading use binary mode, so "\r\n" and GBK bytes
 * pass through unchanged.
 */
#include "unit/driver/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/program_folder.h"

namespace testing_support {

void ExpectGolden(const std::string& relative, const std::string& actual) {
  std::string path = SourceDir() + "/tests/" + relative;
  // Only the first character is checked, so "1" or "10" both regenerate. A regenerating run
  // returns before comparing and never fails here.
  if (const char* regenerate = std::getenv("KELMAR_REGENERATE_GOLDEN");
      regenerate && *regenerate == '1') {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "missing golden file " << path << " (run with KELMAR_REGENERATE_GOLDEN=1)";
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "differs from golden file " << path;
}

}  // namespace testing_support
