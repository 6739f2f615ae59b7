/*
 * Walks two texts in step and reports just the first differing line, which keeps failures on long
 * traces short.
 */
#include "tests/support/program_runner.h"

#include <gtest/gtest.h>

namespace coresim::test {

void expect_same_lines(const std::string& got, const std::string& want, const std::string& what) {
  std::size_t at_got = 0;
  std::size_t at_want = 0;
  for (int line = 1;; ++line) {
    const auto end_got = got.find('\n', at_got);
    const auto end_want = want.find('\n', at_want);
    const std::string g =
        got.substr(at_got, end_got == std::string::npos ? std::string::npos : end_got - at_got);
    const std::string w =
        want.substr(at_want, end_want == std::string::npos ? std::string::npos : end_want - at_want);
    if (g != w) {
      ADD_FAILURE() << what << " line " << line << "\n   got: " << g << "\n  want: " << w;
      return;
    }
    if (end_got == std::string::npos || end_want == std::string::npos) break;
    at_got = end_got + 1;
    at_want = end_want + 1;
  }
  EXPECT_EQ(got, want) << what;
}

}  // namespace coresim::test
