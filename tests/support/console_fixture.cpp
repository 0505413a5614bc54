/*
 * Checks that sent texts are lines of a sequence in rising order with bounded gaps: after index 4
 * with most 3, index 7 passes and 8 fails.
 */
#include "support/console_fixture.h"

namespace kv {

void ExpectSentInOrder(const std::vector<std::string>& sent, int count, int most,
                       const std::function<std::string(int)>& line) {
  int last = -1;
  for (const std::string& text : sent) {
    int i = last + 1;
    while (i < count && line(i) != text) ++i;
    ASSERT_LT(i, count) << "not a line of a later conference: \"" << text << "\"";
    EXPECT_LE(i - last, most) << "conference " << i;
    last = i;
  }
  EXPECT_GE(last, count - most) << "the screen stopped going out";
}

}  // namespace kv
