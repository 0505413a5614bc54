# bash completion for kedravon(1): the editor's options, the commands and
# their options, the drive letters of --drive and the files they name.

# The words of the line up to the cursor, split at blanks only (bash itself
# also splits at "=" and ":", which would cut "--drive=C=/srv" apart).
_kedravon_words() {
  local line=${COMP_LINE:0:COMP_POINT}
  read -r -a _kv_words <<<"$line"
  [[ $line == *[[:space:]] || -z $line ]] && _kv_words+=("")
}

# COMPREPLY from whole-word candidates. Bash replaces only readline's word:
# the text after the last word-break character ("=", ":" and the others of
# COMP_WORDBREAKS), which is empty right after an "="; so each candidate is
# cut by the part of cur up to that character.
_kedravon_reply() {
  local cur=$1 breaks=${COMP_WORDBREAKS-$' \t\n"\'@><=;|&(:'} cut=0 i c
  shift
  for ((i = ${#cur} - 1; i >= 0; i--)); do
    if [[ $breaks == *"${cur:i:1}"* ]]; then
      cut=$((i + 1))
      break
    fi
  done
  COMPREPLY=()
  for c in "$@"; do
    [[ $c == "$cur"* ]] && COMPREPLY+=("${c:cut}")
  done
}

# Candidates: names of files (and directories, with a slash) starting with $1.
_kedravon_files() {
  local f
  while IFS= read -r f; do
    [[ -d $f ]] && f+=/
    printf '%s\n' "$f"
  done < <(compgen -f -- "$1")
}

_kedravon_dirs() {
  local f
  while IFS= read -r f; do printf '%s/\n' "$f"; done < <(compgen -d -- "$1")
}

# --drive X=DIR: the letters first (those of KEDRAVON_DRIVES before the
# rest), then the directory after the "=".
_kedravon_drive() {
  local prefix=$1 arg=$2 l letters=""
  if [[ $arg == [A-Za-z]=* ]]; then
    _kedravon_dirs "${arg:2}" | sed "s|^|$prefix${arg:0:2}|"
    return
  fi
  local map=${KEDRAVON_DRIVES-}
  while [[ $map =~ ([A-Za-z])= ]]; do
    letters+="${BASH_REMATCH[1]^^}"
    map=${map#*"${BASH_REMATCH[0]}"}
  done
  for l in {A..Z}; do [[ $letters == *$l* ]] || letters+=$l; done
  for ((i = 0; i < ${#letters}; i++)); do printf '%s\n' "$prefix${letters:i:1}="; done
}

_kedravon() {
  local _kv_words
  _kedravon_words
  local n=${#_kv_words[@]}
  local cur=${_kv_words[n - 1]} prev=""
  ((n >= 2)) && prev=${_kv_words[n - 2]}
  local command="" w
  if ((n >= 3)); then
    case ${_kv_words[1]} in export | import | check | diff | history | restore) command=${_kv_words[1]} ;; esac
  fi
  local -a cands=()
  compopt -o nospace 2>/dev/null

  # The argument of the option before the cursor.
  case $prev in
    --drive)
      mapfile -t cands < <(_kedravon_drive "" "$cur")
      _kedravon_reply "$cur" "${cands[@]}"
      return
      ;;
    --keys | --dump | --record | -o)
      while IFS= read -r w; do
        [[ $w == */ ]] && cands+=("$w") || cands+=("$w ")
      done < <(_kedravon_files "$cur")
      [[ $prev == --keys ]] && cands+=("- ")
      _kedravon_reply "$cur" "${cands[@]}"
      return
      ;;
    --format)
      if [[ -n $command && $command != check && $command != diff ]]; then
        _kedravon_reply "$cur" "json " "csv " "text "
        return
      fi
      ;;
  esac
  case $cur in
    --drive=*)
      mapfile -t cands < <(_kedravon_drive "--drive=" "${cur#--drive=}")
      _kedravon_reply "$cur" "${cands[@]}"
      return
      ;;
    --recover=*)
      _kedravon_reply "$cur" "--recover=ask " "--recover=resume " "--recover=discard "
      return
      ;;
    --format=*)
      _kedravon_reply "$cur" "--format=json " "--format=csv " "--format=text "
      return
      ;;
    /[Cc]:*)
      return  # a DOS path: nothing to offer
      ;;
  esac

  local -a opts
  case $command in
    export) opts=(--format -o --drive --help) ;;
    import) opts=(--format --dry-run --create --backups= --drive --help) ;;
    check) opts=(--json --drive --help) ;;
    diff) opts=(--json --drive --help) ;;
    history) opts=(--json --drive --help) ;;
    restore) opts=(--dry-run --backups= --drive --help) ;;
    *)
      # The editor; /C: takes the rest of the line, so nothing after it.
      for w in "${_kv_words[@]:1:n-2}"; do [[ $w == /[Cc]:* ]] && return; done
      opts=(--mono --drive --recover= --backups= --keys --dump --record --help --version /MONO /C:)
      ;;
  esac
  if [[ $cur == -* || $cur == /* && -z $command ]]; then
    for w in "${opts[@]}"; do
      case $w in --recover= | --backups= | /C:) cands+=("$w") ;; *) cands+=("$w ") ;; esac
    done
  fi
  if ((n == 2)) && [[ $cur != -* ]]; then
    cands+=("export " "import " "check " "diff " "history " "restore ")
  fi
  if [[ $cur != -* ]]; then
    while IFS= read -r w; do
      [[ $w == */ ]] && cands+=("$w") || cands+=("$w ")
    done < <(_kedravon_files "$cur")
  fi
  _kedravon_reply "$cur" "${cands[@]}"
}

complete -F _kedravon kedravon
