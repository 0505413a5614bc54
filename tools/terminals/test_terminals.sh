#!/usr/bin/env bash
# The keys in real terminal emulators: each terminal runs the key probe on a
# virtual X display of its own, every key of the README's key table is typed
# into it as a real key event (XTEST, to the focused window), and the probe's
# log tells what the program received. A key that the README's table of
# terminals says the terminal keeps must not arrive, and its prefix form
# must arrive instead. Prints the table of keys by terminals (ok / kept /
# WRONG: what arrived) and a line per terminal, and exits 1 on any
# difference from the README; 77 when no X server can be started or a tool
# is missing (with --skip-missing).
#
#   test_terminals.sh [--probe PATH] [--readme PATH] [--skip-missing] [TERMINAL...]
#
# TERMINAL is one of the names in the README's table (xterm urxvt st mlterm
# kitty alacritty xfce4-terminal gnome-terminal tmux screen); all of them
# by default. Displays :42 to :49 are used, the first free one for each
# terminal.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
probe=$root/build/default/keyprobe
readme=$root/README.md
skip_missing=0
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --probe) probe=$2; shift 2 ;;
    --readme) readme=$2; shift 2 ;;
    --skip-missing) skip_missing=1; shift ;;
    -*) echo "usage: $0 [--probe PATH] [--readme PATH] [--skip-missing] [TERMINAL...]" >&2; exit 2 ;;
    *) wanted+=("$1"); shift ;;
  esac
done
all_terminals=(xterm urxvt st mlterm kitty alacritty xfce4-terminal gnome-terminal tmux screen)
[ ${#wanted[@]} -eq 0 ] && wanted=("${all_terminals[@]}")

skip() {
  echo "SKIPPED: $*"
  exit 77
}
missing() {
  if [ $skip_missing = 1 ]; then skip "$*"; fi
  echo "FAILED: $*" >&2
  exit 1
}

[ -x "$probe" ] || missing "no key probe at $probe"
probe=$(realpath "$probe")
[ -r "$readme" ] || missing "no README at $readme"
for tool in Xvfb xdotool xwininfo; do
  command -v $tool >/dev/null || missing "$tool is not installed"
done

# The program of each terminal (what must be installed to run it).
declare -A needs=([xterm]=xterm [urxvt]=urxvt [st]=st [mlterm]=mlterm [kitty]=kitty
  [alacritty]=alacritty [xfce4-terminal]=xfce4-terminal [gnome-terminal]=gnome-terminal
  [tmux]="xterm tmux" [screen]="xterm screen")
for t in "${wanted[@]}"; do
  [ -n "${needs[$t]:-}" ] || { echo "unknown terminal: $t" >&2; exit 2; }
  for tool in ${needs[$t]}; do
    command -v "$tool" >/dev/null || missing "$tool is not installed (for $t)"
  done
done

# The keys: the README's name, the keys typed (xdotool names), the key the
# program must receive (as the key script names it), and the prefix form
# that gives the same key where the terminal keeps it.
keys=(
  "F1|F1|F1|ctrl+f 1" "F2|F2|F2|ctrl+f 2" "F3|F3|F3|ctrl+f 3" "F4|F4|F4|ctrl+f 4"
  "F5|F5|F5|ctrl+f 5" "F6|F6|F6|ctrl+f 6" "F7|F7|F7|ctrl+f 7" "F8|F8|F8|ctrl+f 8"
  "F9|F9|F9|ctrl+f 9" "F10|F10|F10|ctrl+f 0"
  "Shift-F3|shift+F3|S-F3|ctrl+u F3" "Shift-F4|shift+F4|S-F4|ctrl+u F4"
  "Shift-F5|shift+F5|S-F5|ctrl+u F5"
  "Ctrl-F3|ctrl+F3|C-F3|ctrl+k F3" "Ctrl-F4|ctrl+F4|C-F4|ctrl+k F4"
  "Ctrl-F5|ctrl+F5|C-F5|ctrl+k F5"
  "Alt-F3|alt+F3|M-F3|ctrl+x F3" "Alt-F4|alt+F4|M-F4|ctrl+x F4" "Alt-F5|alt+F5|M-F5|ctrl+x F5"
  "Shift-F7|shift+F7|S-F7|ctrl+u F7" "Shift-F8|shift+F8|S-F8|ctrl+u F8"
  "PgUp|Prior|PPage|" "PgDn|Next|NPage|"
  "Ctrl-PgUp|ctrl+Prior|C-PPage|ctrl+k Prior" "Ctrl-PgDn|ctrl+Next|C-NPage|ctrl+k Next"
  "Tab|Tab|Tab|" "Shift-Tab|shift+Tab|BTab|ctrl+u Tab" "Enter|Return|Enter|"
  "Home|Home|Home|" "End|End|End|"
  "Ctrl-Home|ctrl+Home|C-Home|ctrl+k Home" "Ctrl-End|ctrl+End|C-End|ctrl+k End"
  "Up|Up|Up|" "Down|Down|Down|" "Left|Left|Left|" "Right|Right|Right|"
  "Ins|Insert|IC|" "Del|Delete|DC|" "Backspace|BackSpace|BSpace|" "Esc|Escape|Escape|"
  # The prefix forms that type each key anywhere.
  "Ctrl-X F3|ctrl+x F3|M-F3|" "Ctrl-X F4|ctrl+x F4|M-F4|" "Ctrl-X F5|ctrl+x F5|M-F5|"
  "Ctrl-K F3|ctrl+k F3|C-F3|" "Ctrl-K F4|ctrl+k F4|C-F4|" "Ctrl-K F5|ctrl+k F5|C-F5|"
  "Ctrl-U F3|ctrl+u F3|S-F3|" "Ctrl-U F4|ctrl+u F4|S-F4|" "Ctrl-U F5|ctrl+u F5|S-F5|"
  "Ctrl-U F7|ctrl+u F7|S-F7|" "Ctrl-U F8|ctrl+u F8|S-F8|"
  "Ctrl-K PgUp|ctrl+k Prior|C-PPage|" "Ctrl-K PgDn|ctrl+k Next|C-NPage|"
  "Ctrl-K Home|ctrl+k Home|C-Home|" "Ctrl-K End|ctrl+k End|C-End|" "Ctrl-U Tab|ctrl+u Tab|BTab|"
  "Ctrl-F 1|ctrl+f 1|F1|" "Ctrl-F 2|ctrl+f 2|F2|" "Ctrl-F 3|ctrl+f 3|F3|" "Ctrl-F 4|ctrl+f 4|F4|"
  "Ctrl-F 5|ctrl+f 5|F5|" "Ctrl-F 6|ctrl+f 6|F6|" "Ctrl-F 7|ctrl+f 7|F7|" "Ctrl-F 8|ctrl+f 8|F8|"
  "Ctrl-F 9|ctrl+f 9|F9|" "Ctrl-F 0|ctrl+f 0|F10|"
  "Ctrl-X Ctrl-F 4|ctrl+x ctrl+f 4|M-F4|" "Ctrl-U Ctrl-F 7|ctrl+u ctrl+f 7|S-F7|"
  "Ctrl-U Ctrl-F 8|ctrl+u ctrl+f 8|S-F8|" "Ctrl-X Ctrl-X|ctrl+x ctrl+x|C-x|"
)

# What the README's table of terminals says each keeps: the row whose
# first cell names the terminal in backticks, its second cell a list of
# keys ("F1, F10") or "nothing". "Ctrl-Home as Home" is a key the terminal
# sends as another one.
declare -A keeps
section=$(awk '/^## Keys in your terminal/{on=1; next} /^## /{on=0} on' "$readme")
for t in "${all_terminals[@]}"; do
  row=$(grep -E "^\| *\`$t\`" <<<"$section" | head -1)
  [ -n "$row" ] || { echo "FAILED: the README's table of terminals has no row for \`$t\`" >&2; exit 1; }
  kept_cell=$(cut -d'|' -f3 <<<"$row" | sed 's/^ *//; s/ *$//')
  [ "$kept_cell" = nothing ] && kept_cell=""
  keeps[$t]=",$(sed "s/ *, */,/g" <<<"$kept_cell"),"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-terminals.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -- -"$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  release_display
  if [ "${failed:-1}" = 0 ]; then rm -rf "$work"; else echo "logs in $work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Polls until a command succeeds, for at most $1 seconds; gives up at once
# when it gives 2.
poll() {
  local limit=$1
  shift
  local end=$((SECONDS + limit)) rc
  while :; do
    "$@"
    rc=$?
    [ $rc = 0 ] && return 0
    [ $rc = 2 ] || [ $SECONDS -ge $end ] && return 1
    sleep 0.02
  done
}

# Starts Xvfb on the first free display from :42 to :49; sets display and
# xvfb_pid. Gives 1 when none starts.
start_x() {
  local n
  for n in 42 43 44 45 46 47 48 49; do
    [ -e /tmp/.X$n-lock ] && continue
    claim_display $n || continue
    # The server writes its number to the ready file once it takes
    # clients: then it is this one that answers on the number.
    xvfb_ready=$tdir/xvfb.ready
    setsid Xvfb :$n -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
      3>"$xvfb_ready" >"$tdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    pids+=("$xvfb_pid")
    if poll 10 x_ready && DISPLAY=:$n xdotool getdisplaygeometry >/dev/null 2>&1; then
      display=:$n
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    release_display
  done
  return 1
}
# Another run of this test may use the display: a lock directory of this
# run's for each (Xvfb makes no lock file of its own with -displayfd). A
# lock whose run has ended is taken over.
held_lock=""
claim_display() {
  local lock=/tmp/kv-terminals-display-$1.lock owner
  if ! mkdir "$lock" 2>/dev/null; then
    owner=$(cat "$lock/pid" 2>/dev/null)
    [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null || return 1
    rm -rf "$lock"
    mkdir "$lock" 2>/dev/null || return 1
  fi
  echo $$ >"$lock/pid"
  held_lock=$lock
}
release_display() {
  [ -n "$held_lock" ] && rm -rf "$held_lock"
  held_lock=""
}
x_ready() {
  [ -s "$xvfb_ready" ] && return 0
  kill -0 "$xvfb_pid" 2>/dev/null || return 2
  return 1
}

# The log's lines, in got (the "READY" line first).
declare -a got
read_log() {
  mapfile -t got <"$log"
}
# Waits up to $2 seconds for the log to hold more than $1 lines.
wait_lines() {
  local have=$1 limit=$2
  poll "$limit" more_lines "$have"
}
more_lines() {
  read_log
  [ ${#got[@]} -gt "$1" ]
}

# Types keys (xdotool names, space-separated) into the terminal's window.
type_keys() {
  timeout 10 xdotool windowfocus --sync "$window" >/dev/null 2>&1
  # shellcheck disable=SC2086
  timeout 10 xdotool key --delay 30 $1
}

# Types keys and gives (in $arrived) what the program received for them:
# the log's new lines up to the marker key typed after them, joined by
# spaces; "nothing" when none. $2 is how long the first line may take.
marker=z
arrived=""
send() {
  local typed=$1 first=$2 before closer=0
  read_log
  before=${#got[@]}
  type_keys "$typed"
  if ! wait_lines "$before" "$first" && [ "$typed" != Escape ]; then
    # Nothing came: the terminal may have opened a menu of its own, which
    # Esc closes. An Esc that reaches the program instead is not counted;
    # the marker waits for it (a lone Esc takes the terminal's own time).
    type_keys Escape
    closer=1
    wait_lines "$before" 4
  fi
  type_keys $marker
  local i end=$((SECONDS + 15))
  while :; do
    read_log
    for ((i = before; i < ${#got[@]}; ++i)); do
      # An Esc held back by the terminal joins the marker: Alt-z.
      if [ "${got[$i]}" = $marker ] || [ "${got[$i]^^}" = M-${marker^^} ]; then
        local seen=("${got[@]:$before:$((i - before))}") j
        if [ $closer = 1 ]; then
          for j in "${!seen[@]}"; do
            [ "${seen[$j]}" = Escape ] && { unset "seen[$j]"; break; }
          done
        fi
        arrived="${seen[*]}"
        [ -n "$arrived" ] || arrived=nothing
        [ "${got[$i]}" = $marker ] || arrived="$arrived, then ${got[$i]} for the next key"
        return 0
      fi
    done
    if [ $SECONDS -ge $end ]; then
      arrived="${got[*]:$before} (nothing more arrives)"
      return 1
    fi
    sleep 0.02
  done
}

probe_ready() {
  grep -q '^READY$' "$log" && return 0
  kill -0 "$term_pid" 2>/dev/null || return 2
  return 1
}

# Types the marker key and waits a moment for it to reach the probe.
ready_for_keys() {
  local before
  kill -0 "$term_pid" 2>/dev/null || return 2
  read_log
  before=${#got[@]}
  find_window
  type_keys $marker
  wait_lines "$before" 1 && [ "${got[-1]}" = $marker ]
}

# The key-script name of a key named as the README names it.
token_of() {
  local entry
  for entry in "${keys[@]}"; do
    [ "${entry%%|*}" = "$1" ] && { cut -d'|' -f3 <<<"$entry"; return; }
  done
  echo "unknown key $1"
}

# The command that runs the probe in terminal $1, logging to $log.
terminal_command() {
  local p=("$probe" --log "$log")
  local line
  printf -v line '%q ' "${p[@]}"
  case $1 in
    xterm) echo xterm -geometry 100x30 -e "$line" ;;
    urxvt) echo urxvt -geometry 100x30 -e "$line" ;;
    st) echo st -g 100x30 -e "$line" ;;
    mlterm) echo mlterm -g 100x30 -e "$line" ;;
    kitty) echo kitty --config NONE -o initial_window_width=100c -o initial_window_height=30c "$line" ;;
    alacritty) echo alacritty -o window.dimensions.columns=100 -o window.dimensions.lines=30 -e "$line" ;;
    xfce4-terminal) echo xfce4-terminal --disable-server --geometry 100x30 -x "$line" ;;
    # gnome-terminal's windows belong to a server started on a session bus.
    gnome-terminal) echo dbus-run-session -- gnome-terminal --wait --geometry 100x30 -- "$line" ;;
    tmux) echo xterm -geometry 100x30 -e tmux -S "$tdir/tmux.sock" -f /dev/null new-session "$(printf %q "$line")" ;;
    screen) echo xterm -geometry 100x30 -e screen -S kv-terminals "$line" ;;
  esac
}

# The terminal's window: the shown top-level window of the display (the
# last made where there are several).
find_window() {
  local root
  root=$(xwininfo -root -int 2>/dev/null | awk '/Window id/{print $4}')
  window=$(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null |
    grep -vx "${root:-none}" | sort -n | tail -1)
  [ -n "$window" ]
}

# Runs every key in terminal $1; writes "key|result" lines to $work/$1.result.
run_terminal() {
  local t=$1
  tdir=$work/$t
  mkdir -p "$tdir/home" "$tdir/run" "$tdir/screen"
  chmod 700 "$tdir/run" "$tdir/screen"
  log=$tdir/log
  : >"$log"
  local out=$work/$t.result
  : >"$out"
  if ! start_x; then
    [ $skip_missing = 1 ] && skip "no X server could be started on :42 to :49"
    echo "no X server could be started on :42 to :49" >"$work/$t.error"
    return 1
  fi
  export DISPLAY=$display
  local cmd
  cmd=$(terminal_command "$t")
  (
    cd "$tdir" || exit 1
    export HOME=$tdir/home XDG_RUNTIME_DIR=$tdir/run XDG_CONFIG_HOME=$tdir/home/.config
    export SCREENDIR=$tdir/screen LANG=C.UTF-8 LC_ALL=C.UTF-8 LIBGL_ALWAYS_SOFTWARE=1
    export NO_AT_BRIDGE=1 GTK_A11Y=none
    unset TMUX STY TERM_PROGRAM
    eval "exec setsid $cmd" >"$tdir/terminal.log" 2>&1
  ) &
  term_pid=$!
  pids+=("$term_pid")
  if ! poll 60 probe_ready; then
    echo "the probe did not start in $t on $display: $(tail -3 "$tdir/terminal.log" | tr '\n' ' ')" >"$work/$t.error"
    return 1
  fi
  if ! poll 10 find_window; then
    echo "no window of $t found" >"$work/$t.error"
    return 1
  fi
  # The first key may need the window to be shown and focused first.
  if ! poll 20 ready_for_keys; then
    echo "keys typed into $t do not reach the probe (it takes none while its window is smaller than 80x25)" >"$work/$t.error"
    return 1
  fi
  local entry name keyseq want prefix result kept as lost=0
  for entry in "${keys[@]}"; do
    IFS='|' read -r name keyseq want prefix <<<"$entry"
    if [ $lost -ge 2 ]; then
      echo "$name|WRONG: no key reaches the probe any more" >>"$out"
      continue
    fi
    kept=0 as=nothing
    [[ ${keeps[$t]} == *",$name,"* ]] && kept=1
    if [[ ${keeps[$t]} =~ ,$name\ as\ ([^,]+), ]]; then
      kept=1 as=$(token_of "${BASH_REMATCH[1]}")
    fi
    local first=2
    [ "$want" = Escape ] && first=5
    send "$keyseq" "$first" && lost=0 || lost=$((lost + 1))
    if [ "$arrived" = "$want" ]; then
      result=ok
      [ $kept = 1 ] && result="WRONG: arrives, the README says kept"
    elif [ "$arrived" = "$as" ] && [ $kept = 1 ]; then
      if [ -z "$prefix" ]; then
        result=kept
      else
        send "$prefix" 2
        if [ "$arrived" = "$want" ]; then result=kept; else result="WRONG: kept, ${prefix} gives $arrived"; fi
      fi
    else
      result="WRONG: $arrived"
    fi
    echo "$name|$result" >>"$out"
  done
  type_keys Q
  poll 5 eval "! kill -0 $term_pid 2>/dev/null"
  return 0
}

# Ends the terminal and its X server, and gives the display back.
stop_terminal() {
  [ -n "$term_pid" ] && kill -- -"$term_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -- -"$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  term_pid="" xvfb_pid=""
  release_display
}

failed=0
start=$SECONDS
for t in "${wanted[@]}"; do
  t0=$SECONDS
  term_pid="" xvfb_pid=""
  if run_terminal "$t"; then
    echo "$t: $((SECONDS - t0)) s"
  else
    echo "$t: FAILED: $(cat "$work/$t.error")"
    failed=1
  fi
  stop_terminal
done

# The table: one row per key, one column per terminal.
declare -A cell
for t in "${wanted[@]}"; do
  [ -s "$work/$t.result" ] || continue
  while IFS='|' read -r name result; do cell[$t|$name]=$result; done <"$work/$t.result"
done
printf '\n%-16s' key
for t in "${wanted[@]}"; do printf ' %-14s' "$t"; done
printf '\n'
wrongs=()
for entry in "${keys[@]}"; do
  name=${entry%%|*}
  printf '%-16s' "$name"
  for t in "${wanted[@]}"; do
    r=${cell[$t|$name]:-not run}
    case $r in
      ok | kept) printf ' %-14s' "$r" ;;
      WRONG*)
        printf ' %-14s' "WRONG"
        wrongs+=("$t $name: ${r#WRONG: }")
        failed=1
        ;;
      *) printf ' %-14s' "$r"; failed=1 ;;
    esac
  done
  printf '\n'
done
for w in "${wrongs[@]}"; do echo "WRONG: $w"; done
# One line per terminal: how many keys arrive, which it keeps.
printf '\n'
for t in "${wanted[@]}"; do
  ok=0 kept_keys=() bad=0
  for entry in "${keys[@]}"; do
    name=${entry%%|*}
    case ${cell[$t|$name]:-not run} in
      ok) ok=$((ok + 1)) ;;
      kept) kept_keys+=("$name") ;;
      *) bad=$((bad + 1)) ;;
    esac
  done
  kept_list=$(IFS=,; echo "${kept_keys[*]:-}")
  printf '%-16s %2d ok, %d kept%s, %d WRONG\n' "$t" $ok ${#kept_keys[@]} \
    "${kept_list:+ (${kept_list//,/, })}" $bad
done
echo "$((SECONDS - start)) s in all"
exit $failed
