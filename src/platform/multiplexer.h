// Which terminal multiplexer the program runs in, as far as it changes how
// the program may use the terminal.
#ifndef KV_PLATFORM_MULTIPLEXER_H_
#define KV_PLATFORM_MULTIPLEXER_H_

namespace kv::platform {

// True when the terminal the program draws on is GNU screen, from the
// values of TERM, STY and TMUX (nullptr for an unset variable). Screen
// holds a lone Esc back until the next key for as long as a window has
// mouse reporting on (any of the modes 9, 1000, 1002 and 1003, with any
// report format), so the program leaves the mouse off there.
//
// A window of screen has STY (and a TERM of "screen..." unless the
// operator chose another); one of tmux has TMUX and a TERM of "tmux..." or
// "screen...". Either inherits the other's variable when started inside
// it, so: TERM "tmux..." is tmux; else STY is screen (screen inside tmux;
// tmux inside screen with a TERM of "screen..." is taken for screen too,
// which costs only the mouse); TERM "screen..." without STY (screen
// reached through ssh or su) is screen unless TMUX says tmux.
bool InsideGnuScreen(const char* term, const char* sty, const char* tmux);

}  // namespace kv::platform

#endif  // KV_PLATFORM_MULTIPLEXER_H_
