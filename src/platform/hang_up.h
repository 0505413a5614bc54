// Ending a session that has no operator left to answer: the terminal hung
// up or was lost (EIO), SIGHUP, SIGTERM, SIGINT or SIGQUIT arrived, or a key
// script ran out or failed a check. A request is only noted here (from a
// signal handler too); the program acts on it where it next reads or polls
// for a key, so the work in progress is handled in the main line of the
// program, never inside a handler.
#ifndef KV_PLATFORM_HANG_UP_H_
#define KV_PLATFORM_HANG_UP_H_

#include <functional>
#include <string>

namespace kv::platform {

// Notes a hang-up: the process will end with status, and line (when not
// empty) is printed on standard error once the terminal is given back.
// The first request wins.
void RequestHangUp(int status, std::string line);
// Async-signal-safe: notes a hang-up for signal signo (status 1, no line).
// The terminal console's handlers of SIGHUP, SIGTERM, SIGINT and SIGQUIT
// call it; a second SIGTERM, SIGINT or SIGQUIT while one is pending and
// not yet taken ends the process at once (a program that reads no key can
// be stopped); a further SIGHUP, or any signal once the request is being
// taken, changes nothing.
void RequestHangUpFromSignal(int signo);
bool HangUpPending();
// The read end of a non-blocking pipe that every request writes a byte to,
// so a console blocked waiting for input wakes at once (poll it beside the
// terminal; drain it with DrainHangUpWake). Made on first call; -1 when no
// pipe could be made.
int HangUpWakeFd();
void DrainHangUpWake();
// The signal of a pending request made by RequestHangUpFromSignal (0: none).
int HangUpSignal();

// What ends the session when a hang-up is taken. Whoever holds the
// operator's work installs one (the editor session, a global-update pass,
// the save) and removes it again (an empty function); it must not return
// (it ends through ExitProcess). With none installed, taking a hang-up
// prints nothing more and ends the process with the request's status.
void SetHangUpHandler(std::function<void()> handler);

// A wait for input has seen the pending request, which the program takes
// at its next key wait: from here on it is being taken.
void NoteHangUpTaken();
bool HangUpBeingHandled();

// Called where the program waits or polls for a key: when a hang-up is
// pending, runs the handler (or ends the process); a further hang-up
// signal meanwhile changes nothing. Returns only when
// nothing is pending. The request's line is printed by the program's exit
// path after the terminal is restored (main prints HangUpLine()).
void TakeHangUp();

// The status and line of the pending request (for the handler).
int HangUpStatus();
const std::string& HangUpLine();

// Async-signal-safe: true when hang-up signal sig, arriving now, ends the
// process at once: a SIGTERM, SIGINT or SIGQUIT while a hang-up is pending
// and not yet taken. A SIGHUP never does (a closing terminal sends it more
// than once), nor any signal once the hang-up is being taken.
bool HangUpSignalEndsAtOnce(int sig);

// Async-signal-safe: the handler of SIGHUP, SIGTERM, SIGINT and SIGQUIT.
// The first notes a hang-up (RequestHangUpFromSignal); one that ends the
// process at once (HangUpSignalEndsAtOnce) removes the file marked for
// removal on a signal and ends the process by the signal's default action;
// any other changes nothing.
void OnHangUpSignal(int sig);

// For runs without a terminal (key scripts): SIGHUP, SIGTERM, SIGINT and
// SIGQUIT note a hang-up instead of ending the process, a second one while
// the first is pending (and not yet taken) ends it at once unless it is a
// SIGHUP, and SIGPIPE is ignored. The
// terminal console installs its own, which also restore the terminal.
void CatchHangUpSignals();

// Tests: forgets any request and handler.
void ResetHangUp();

}  // namespace kv::platform

#endif  // KV_PLATFORM_HANG_UP_H_
