#ifndef KV_APP_COLOUR_SET_H_
#define KV_APP_COLOUR_SET_H_

namespace kv {

// Made at start-up and handed down to the form engine; nothing reads it but
// the choice-list hook.
struct ColourSet {
  int adapter_code = 0;
};

}  // namespace kv

#endif  // KV_APP_COLOUR_SET_H_
