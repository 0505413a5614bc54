/*
 * Looks up the fixed tunes in both directions, by number and by exact notes. Entry 0 is empty and
 * stands for any number outside 1 to 10.
 */
#include "platform/tunes.h"

#include <array>

namespace kv::platform {

namespace {

// One tick for each frequency, so the four notes of tune 6 last four ticks.
Notes Tick1(std::initializer_list<int> hz) {
  Notes n;
  for (int f : hz) n.push_back({f, 1});
  return n;
}

const std::array<Notes, 11>& Table() {
  static const std::array<Notes, 11> table = {
      Notes{},
      Notes{{100, 5}},
      Notes{{200, 5}},
      Notes{{400, 5}},
      Notes{{800, 5}},
      Notes{{1600, 5}},
      Tick1({659, 523, 659, 523}),
      Tick1({300, 350, 400, 450, 500, 550, 600, 650, 700, 750}),
      Tick1({1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700}),
      Tick1({200, 400, 800, 1600, 3200, 6400}),
      Tick1({220, 330, 440, 660, 880, 1319, 1760}),
  };
  return table;
}

}  // namespace

const Notes& TuneNotes(int n) {
  if (n < 1 || n > 10) return Table()[0];
  return Table()[n];
}

// Starts at 1, so empty notes give 0.
int TuneNumber(const Notes& notes) {
  for (int n = 1; n <= 10; ++n) {
    if (Table()[n] == notes) return n;
  }
  return 0;
}

}  // namespace kv::platform
