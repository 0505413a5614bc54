#!/usr/bin/env bash
# Rebuilds the seed corpora under fuzz/corpus/<target>/ with the project's
# own tools: the sample generator, the companion builders and the few
# hand-made inputs below. Run from the top of the tree after `make build`.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default
out=fuzz/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for tool in "$bin/tools/make_sample" "$bin/tools/companion/kv_make_form" "$bin/KEDRAVON.FRM" \
  "$bin/KEDRAVON.BIN"; do
  [ -e "$tool" ] || { echo "make_corpus: $tool is missing (run make build)" >&2; exit 1; }
done
sample="$bin/tools/make_sample"
# Only the seeds made here are replaced (other targets keep their own).
for t in fuzz_conference_load fuzz_text_form fuzz_whole_run fuzz_form_definition \
  fuzz_screen_library fuzz_key_decoder fuzz_command_line fuzz_drive_map fuzz_export_import \
  fuzz_text_import; do
  rm -rf "${out:?}/$t"
done
mkdir -p "$out"

# Conference files: one to three records, a record cut short, the records
# with odd values (3 a yes/no byte of 2, 4 a number byte of 255, 5 a name
# padded with 0 bytes, 7 a negative word, 9 a full-width name) each as
# conference 1 after the main board, only the header, a wrong header.
conf=$tmp/conf && mkdir -p "$conf"
for n in 1 2 3; do "$sample" --count "$n" "$conf/count$n"; done
"$sample" --count 2 --partial 100 "$conf/partial"
"$sample" --count 10 "$tmp/ten"
for k in 2 3 4 5 7 9; do
  { head -c $((2 + 548)) "$tmp/ten"; tail -c +$((3 + 548 * k)) "$tmp/ten" | head -c 548; } \
    >"$conf/odd$k"
done
head -c 2 "$tmp/ten" >"$conf/header_only"
{ printf '\x23\x02'; tail -c +3 "$conf/count1"; } >"$conf/wrong_size"
mkdir -p "$out/fuzz_conference_load" "$out/fuzz_text_form" "$out/fuzz_export_import"
cp "$conf"/* "$out/fuzz_conference_load/"
cp "$conf"/* "$out/fuzz_text_form/"
# The commands: the same files, a record whose name holds a line end and a
# first name that begins with a UTF-8 byte order mark (neither of which the
# text form can carry).
cp "$conf"/* "$out/fuzz_export_import/"
{ head -c $((2 + 548 + 3)) "$tmp/ten"; printf '\r\n'; tail -c +$((2 + 548 + 6)) "$tmp/ten" | head -c 543; } \
  >"$out/fuzz_export_import/name_line_end"
{ head -c 2 "$tmp/ten"; printf '\xEF\xBB\xBF'; tail -c +6 "$tmp/ten"; } >"$out/fuzz_export_import/name_mark"

# Text forms to import: the export of three conferences, one more block
# (a new conference), a block cut short, a yes/no of 5, an over-long "A".
mkdir -p "$out/fuzz_text_import"
text3=$tmp/text3
"$bin/kedravon" export --format text "$conf/count3" >"$text3"
block=$(($(wc -l <"$text3") / 3))
cp "$text3" "$out/fuzz_text_import/three"
{ cat "$text3"; head -n "$block" "$text3"; } >"$out/fuzz_text_import/four"
head -n $((block + 5)) "$text3" >"$out/fuzz_text_import/cut_short"
sed '2s/.*/5\r/' "$text3" >"$out/fuzz_text_import/yes_no_5"
sed '1s/.*/\xe0\x81\x81\r/' "$text3" >"$out/fuzz_text_import/overlong"

# Whole runs: two conferences, then a record cut short whose bytes are the
# keys (indexes into the target's key table): none, paging and help, a
# field edit, a global update of one field, the tag menu.
mkdir -p "$out/fuzz_whole_run"
"$sample" --count 2 "$tmp/two"
keys() { { cat "$tmp/two"; printf "$2"; } >"$out/fuzz_whole_run/$1"; }
keys plain ''
keys paging '\x06\x06\x05\x09\x17'
keys edit_name '\x00\x1b\x1b\x00\x1d\x00'
keys update_all '\x00\x0a\x18'
keys tag_menu '\x00\x0c\x19\x1a\x16'

# Form definitions: the program's form, a form of every field kind, and
# the program's form cut to its first two fields.
mkdir -p "$out/fuzz_form_definition"
cp "$bin/KEDRAVON.FRM" "$out/fuzz_form_definition/kedravon"
"$bin/tools/companion/kv_make_form" "$out/fuzz_form_definition/types" fuzz/seeds/types.form
{ printf '\x02\x00'; tail -c +3 "$bin/KEDRAVON.FRM" | head -c $((64 * 3 - 2)); } \
  >"$out/fuzz_form_definition/two_fields"

# Screen libraries: the program's library; the head bytes (not read by the
# library reader) pick the screen, mode and option in the target.
mkdir -p "$out/fuzz_screen_library"
lib="$bin/KEDRAVON.BIN"
head_as() { { printf -- "$2"; tail -c +3 "$lib"; } >"$out/fuzz_screen_library/$1"; }
cp "$lib" "$out/fuzz_screen_library/kedravon"
head_as vornex '\x01\x00'
head_as vornex_mono '\x19\x00'
head_as kedravon_shadow '\x00\x03'
head_as kedravon_rows '\x00\x01'

# Terminal input: the first byte chooses how the bytes are split.
mkdir -p "$out/fuzz_key_decoder"
kd() { printf -- "$2" >"$out/fuzz_key_decoder/$1"; }
kd arrows '\x00\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA'
kd function '\x03\x1bOP\x1b[15~\x1b[24~\x1b[[A'
kd modified '\x82\x1b[1;5D\x1b[1;3C\x1b[5;5~\x1b[1;2P'
kd mouse '\x01\x1b[<0;10;5M\x1b[<0;10;5m\x1b[M #!'
kd text '\x06Hello \xc3\xa9\xe2\x94\x80\x1bx\x7f\r\t'
kd lone_esc '\x80\x1b\x1b\x1b['
kd overlong '\x03\xe0\x81\x81\xc1\x81\xed\xa0\x80\xf4\x90\x80\x80x'

# Arguments (separated by 0 bytes) and drive maps (a 0 byte, then a name).
mkdir -p "$out/fuzz_command_line" "$out/fuzz_drive_map"
cl() { printf -- "$2" >"$out/fuzz_command_line/$1"; }
cl drive '--drive\0C=/srv/bbs/c\0CNAMES.@@@'
cl dos '/MONO\0/C:C:\\PCB\\CNAMES.@@@'
cl dos_spaces '/c:C:\\PCB\\MY\0CONF.@@@'
cl help '--help\0--version'
cl mono '--drive=D=/mnt/d\0--mono\0/mono'
dm() { printf -- "$2" >"$out/fuzz_drive_map/$1"; }
dm env 'C=/srv/bbs/c;D=/mnt/d\0C:\\PCB\\CNAMES.@@@'
dm relative 'c=/tmp;;\0C:PCB\\..\\MAIN'
dm leave_root 'C=/\0C:\\..\\etc'
dm current '\0\\PCB\\MAIN\\MSGS'
dm unmapped 'E=/x\0E:\\Y'
# The import readers (the first byte: 0 JSON, 1 CSV) and the key scripts:
# the faults found from outside, kept as seeds.
ir() { printf -- "$2" >"$out/import_readers/$1"; }
ir csv_number_twice '\x01number,number\r\n1,2\r\n'
ir csv_column_twice '\x01number,echo_mail,echo_mail\r\n1,Y,N\r\n'
ir csv_quote_error '\x01number,echo_mail\r\n1,"Y"x\r\n'
ir json_number_twice '\x00{"format":"kedravon-conferences","conferences":[{"number":5,"number":6,"req_security_to_join":1}]}'
ir json_key_twice '\x00{"format":"kedravon-conferences","conferences":[{"number":1,"echo_mail":true,"echo_mail":false}]}'
ir json_overlong '\x00{"format":"kedravon-conferences","conferences":[{"number":1,"conference_name":"\xe0\x81\x81"}]}'
ir json_bad_number '\x00{"format":"kedravon-conferences","conferences":[{"number":"x","echo_mail":true}]}'
ks() { printf -- "$2" >"$out/key_script/$1"; }
ks nul 'Tab\0Esc\n'
ks click_cut '@click\n5 5\n'
ks overlong 'Tab \xe0\x81\x81\n'
echo "make_corpus: seeds written under $out/"
