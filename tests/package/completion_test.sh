#!/usr/bin/env bash
# The bash completion: each line typed so far and the completions it must
# offer (or must not), as bash puts them in place of readline's word; then
# the same through bash itself (an interactive bash in tmux, pressing Tab).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../completion/kedravon.bash"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/srv/bbs" "$scratch/srv/board"
touch "$scratch/CNAMES.@@@" "$scratch/repoint.keys"
cd "$scratch"
fails=0

complete_line() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMP_WORDBREAKS=$' \t\n"\'@><=;|&(:'
  COMPREPLY=()
  _kedravon
  # What the line becomes for each candidate: bash replaces readline's word,
  # the text after the last word-break character (nothing right after "=").
  local i r
  for ((i = ${#1} - 1; i >= 0; i--)); do [[ $COMP_WORDBREAKS == *"${1:i:1}"* ]] && break; done
  for r in "${COMPREPLY[@]}"; do printf '%s\n' "${1:0:i+1}$r"; done
}

# expect LINE RESULT...: each RESULT is a whole line that must be offered;
# a RESULT starting with "!" must not be.
expect() {
  local line=$1 got want
  shift
  got=$(complete_line "$line")
  for want in "$@"; do
    if [[ $want == !* ]]; then
      if grep -qxF -- "${want:1}" <<<"$got"; then
        echo "FAIL: '$line' offers '${want:1}'"; fails=$((fails + 1))
      fi
    elif ! grep -qxF -- "$want" <<<"$got"; then
      echo "FAIL: '$line' does not offer '$want'; it offers:"; sed 's/^/    /' <<<"$got"
      fails=$((fails + 1))
    fi
  done
}

expect "kedravon --" "kedravon --mono " "kedravon --drive " "kedravon --recover=" \
  "kedravon --keys " "kedravon --dump " "kedravon --record " "kedravon --help " \
  "kedravon --version " "!kedravon --json "
expect "kedravon /" "kedravon /MONO " "kedravon /C:"
expect "kedravon " "kedravon export " "kedravon import " "kedravon check " "kedravon diff " \
  "kedravon CNAMES.@@@ " "kedravon srv/"
expect "kedravon ex" "kedravon export "
expect "kedravon h" "kedravon history "
expect "kedravon re" "kedravon restore "
expect "kedravon restore --" "kedravon restore --dry-run " "kedravon restore --backups=" \
  "!kedravon restore --json "
expect "kedravon history --" "kedravon history --json " "!kedravon history --backups="
expect "kedravon import --b" "kedravon import --backups="
expect "kedravon --b" "kedravon --backups="
expect "kedravon --recover=" "kedravon --recover=ask " "kedravon --recover=resume " \
  "kedravon --recover=discard "
expect "kedravon --recover=re" "kedravon --recover=resume " "!kedravon --recover=ask "
expect "kedravon --drive " "kedravon --drive C=" "kedravon --drive Z="
expect "kedravon --drive c=srv/b" "kedravon --drive c=srv/bbs/" "kedravon --drive c=srv/board/"
expect "kedravon --drive=" "kedravon --drive=C="
expect "kedravon --drive=D=srv/bo" "kedravon --drive=D=srv/board/"
KEDRAVON_DRIVES="E=/x;f=/y" expect "kedravon --drive " "kedravon --drive E=" "kedravon --drive F="
expect "kedravon --keys rep" "kedravon --keys repoint.keys "
expect "kedravon --mono CNAMES.@@@ /C:C" "!kedravon --mono CNAMES.@@@ /C:CNAMES.@@@ "
expect "kedravon export --" "kedravon export --format " "kedravon export --drive " \
  "kedravon export --help " "!kedravon export --mono "
expect "kedravon export -" "kedravon export -o "
expect "kedravon export --format " "kedravon export --format json " \
  "kedravon export --format csv " "kedravon export --format text "
expect "kedravon import --" "kedravon import --dry-run " "kedravon import --create " \
  "kedravon import --format "
expect "kedravon import --format csv CN" "kedravon import --format csv CNAMES.@@@ "
expect "kedravon check --" "kedravon check --json " "!kedravon check --format "
expect "kedravon diff --" "kedravon diff --json "
expect "kedravon diff CNAMES.@@@ " "kedravon diff CNAMES.@@@ CNAMES.@@@ " "!kedravon diff CNAMES.@@@ export "
expect "kedravon check --drive " "kedravon check --drive C="

expect "kedravon --drive C=" "kedravon --drive C=srv/"
expect "kedravon export --format=" "kedravon export --format=csv "

# Through bash itself: each line typed, Tab pressed, then Enter runs the
# line, whose kedravon (a function here) writes its arguments and wakes the
# test. Right after "=", Tab must not insert a second "=".
if command -v tmux >/dev/null; then
  sock=kvcomp$$
  ran=$scratch/ran
  tmux -L "$sock" -f /dev/null new-session -d -x 200 -y 20 "cd $scratch && env -i HOME=$scratch \
PATH=$PATH TERM=xterm bash --norc --noprofile -i"
  trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$scratch"' EXIT
  tmux -L "$sock" send-keys "source $here/../../completion/kedravon.bash; kedravon() { printf '%s\n' \"\$*\" >$ran; tmux -L $sock wait-for -S kv-ran; }" Enter
  typed() {
    local line=$1 want=$2 got
    tmux -L "$sock" send-keys -l "$line"
    tmux -L "$sock" send-keys Tab Enter
    timeout 20 tmux -L "$sock" wait-for kv-ran || { echo "FAIL: '$line' did not run"; fails=$((fails + 1)); return; }
    got=$(cat "$ran")
    [[ $got == "$want" ]] || { echo "FAIL: '$line' Tab gives '$got', not '$want'"; fails=$((fails + 1)); }
  }
  rmdir "$scratch/srv/board" && mv "$scratch/srv/bbs" "$scratch/only" && rmdir "$scratch/srv"
  typed "kedravon --recover=" "--recover="
  typed "kedravon --recover=r" "--recover=resume"
  typed "kedravon --drive C=" "--drive C=only/"
  typed "kedravon --drive=C=" "--drive=C=only/"
  typed "kedravon export --format=" "export --format="
  typed "kedravon export --format=t" "export --format=text"
  typed "kedravon --ke" "--keys"
  typed "kedravon --keys rep" "--keys repoint.keys"
else
  echo "completion: tmux is not installed; bash itself not tried"
fi

if ((fails)); then echo "$fails failures"; exit 1; fi
echo "completion: all cases pass"
