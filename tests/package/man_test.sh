#!/usr/bin/env bash
# The manual page renders without a warning, and it agrees with --help:
# every option the program's help names is in the page, and every option in
# the page's synopsis is in the help.   man_test.sh SOURCE-DIR KEDRAVON
set -u
src=$1 bin=$2
page=$src/man/kedravon.1
fail=0
warn=$(groff -mandoc -ww -z "$page" 2>&1; groff -mandoc -ww -Tutf8 "$page" 2>&1 >/dev/null)
if [ -n "$warn" ]; then echo "FAIL: groff warns:"; echo "$warn"; fail=1; fi
# mandoc's lint (style, section order) where mandoc is installed.
if command -v mandoc >/dev/null; then
  lint=$(mandoc -Tlint -W style "$page" 2>&1 | grep -v 'mandoc.db')
  if [ -n "$lint" ]; then echo "FAIL: mandoc -Tlint:"; echo "$lint"; fail=1; fi
else
  echo "note: mandoc is not installed; its lint not run"
fi
# The page's text as a reader sees it (mdoc's \- are plain dashes there).
text=$(groff -mandoc -Tutf8 -P-c "$page" 2>/dev/null | sed 's/\x08.//g; s/‐/-/g')
help=$("$bin" --help)
for cmd in export import check diff history restore; do
  if "$bin" "$cmd" --help >/dev/null 2>&1; then help+=$'\n'$("$bin" "$cmd" --help); fi
done
for opt in $(grep -oE '(^|[^a-z-])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u); do
  grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" <<<"$text" || { echo "FAIL: $opt of --help is not in the page"; fail=1; }
done
# Options the page describes before the program has them (the work of
# other changes not yet in this tree): named, not failed.
ahead=" "
synopsis=$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$text")
for opt in $(grep -oE -- '--[a-z][a-z-]*' <<<"$synopsis" | sort -u); do
  grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" <<<"$help" && continue
  if [[ $ahead == *" $opt "* ]]; then
    echo "note: $opt is in the page but not yet in --help"
  else
    echo "FAIL: $opt of the page is not in --help"; fail=1
  fi
done
# A command line of the examples (page and README) that holds a DOS path
# quotes it: the shell would take its backslashes away.
readme=$src/README.md
while IFS= read -r line; do
  unquoted=$(sed -e "s/'[^']*'//g" -e 's/ \\$//' <<<"$line")  # a line's continuation is no path
  [[ $unquoted == *\\* ]] && { echo "FAIL: a backslash path is not quoted: $line"; fail=1; }
done < <({ sed -n '/^EXAMPLES/,/^SEE ALSO/p' <<<"$text"; cat "$readme"; } | grep -E '^ *(\$ )?kedravon |KEDRAVON_DRIVES=.* kedravon')
[ $fail -eq 0 ] && echo "manual page: ok"
exit $fail
