// The speaker tunes: notes as frequency in Hz and length in clock ticks.
#ifndef KV_PLATFORM_TUNES_H_
#define KV_PLATFORM_TUNES_H_

#include <utility>
#include <vector>

namespace kv::platform {

using Notes = std::vector<std::pair<int, int>>;

// Tune n (1 to 10); empty for any other n.
const Notes& TuneNotes(int n);
// The number of the tune with exactly these notes, 0 if none.
int TuneNumber(const Notes& notes);

}  // namespace kv::platform

#endif  // KV_PLATFORM_TUNES_H_
