#!/usr/bin/env bash
# Runs bash with bash-completion and the completion of sorvelin-convert
# loaded, and completes a table of command lines in a folder of sample files.
# The options offered must be those that `sorvelin-convert --help` prints.
# Exits 77 (skipped) where bash-completion is missing.
#   completion_test.sh COMPLETION_FILE SORVELIN_CONVERT
set -uo pipefail
completion=$(realpath "$1") converter=$(realpath "$2")

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "SKIPPED: bash-completion is missing (Debian: bash-completion)"
  exit 77
fi

help_options() {
  "$converter" --help | grep -oE '(^|[][ ,|(])--?[A-Za-z][A-Za-z0-9-]*' |
    sed -E 's/^[][ ,|(]//' | grep -E "$1" | LC_ALL=C sort -u | tr '\n' ' '
}
long_options=$(help_options '^--')
all_options=$(help_options '^-')

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir site texts
touch page.htm OLD.HTML index.html notes.txt README.md site.zip crawl.warc.gz home.lzh picture.png

# name | command line, completed at its end | the words offered, sorted
cases="
option prefix           |sorvelin-convert --no-w|--no-wrap
long options            |sorvelin-convert --|$long_options
all options             |sorvelin-convert -|$all_options
input encodings         |sorvelin-convert --input-encoding |auto cp932 euc-jp iso-2022-jp shift_jis utf-16 utf-8
encoding in capitals    |sorvelin-convert --input-encoding UTF|utf-16 utf-8
encoding aliases        |sorvelin-convert --input-encoding x-|x-euc-jp x-ms-cp932 x-sjis x-unicode20utf8
encoding after =        |sorvelin-convert --input-encoding=eu|euc-jp
output encodings        |sorvelin-convert --output-encoding |cp932 utf-8
newlines                |sorvelin-convert --newline |crlf lf
newline after =         |sorvelin-convert --newline=|crlf lf
INPUT is a page         |sorvelin-convert |OLD.HTML index.html page.htm site texts
INPUT after flags       |sorvelin-convert --no-wrap -q |OLD.HTML index.html page.htm site texts
OUTPUT is a text        |sorvelin-convert page.htm |notes.txt site texts
OUTPUT after a value    |sorvelin-convert --max-output-size 8 --newline lf page.htm |notes.txt site texts
OUTPUT after a width    |sorvelin-convert --width 40 page.htm |notes.txt site texts
nothing after OUTPUT    |sorvelin-convert page.htm out.txt |
batch sources           |sorvelin-convert --batch -o texts |OLD.HTML crawl.warc.gz home.lzh index.html page.htm site site.zip texts
batch named later       |sorvelin-convert s^ --batch|site site.zip
not a batch             |sorvelin-convert s|site
output folder           |sorvelin-convert --batch -o |site texts
jobs                    |sorvelin-convert --batch -j |$(seq -s " " 1 "$(getconf _NPROCESSORS_ONLN)")
report                  |sorvelin-convert --batch --report |- OLD.HTML README.md crawl.warc.gz home.lzh index.html notes.txt page.htm picture.png site site.zip texts
names after --          |sorvelin-convert -- |OLD.HTML index.html page.htm site texts
"

# A line is completed at its end, or where it has a "^".
results=$(bash --norc --noprofile -c '
  source "$1" >/dev/null 2>&1
  source "$2" || exit 1
  complete_line() {
    local before=${1%%^*} after=
    [[ $1 == *^* ]] && after=${1#*^}
    local -a words later
    # Bash splits "=" into a word of its own.
    read -ra words <<<"${before//=/ = }"
    [[ $before == *" " || $before == *= ]] && words+=("")
    read -ra later <<<"$after"
    local cword=$((${#words[@]} - 1))
    COMP_WORDS=("${words[@]}" "${later[@]}")
    COMP_CWORD=$cword COMP_LINE="$before$after" COMP_POINT=${#before} COMPREPLY=()
    _sorvelin_convert sorvelin-convert "${words[cword]}" "${words[cword-1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  }
  while IFS="|" read -r name line expected; do
    [ -z "$name" ] && continue
    echo "$name|$(complete_line "$line" | tr "\n" " ")|$expected"
  done <<<"$3"
' bash "$bash_completion" "$completion" "$cases")

words() { tr -s ' ' '\n' <<<"$1" | grep . | LC_ALL=C sort -u | paste -sd ' '; }
failures=0
while IFS='|' read -r name got expected; do
  [ -z "$name" ] && continue
  name=${name%"${name##*[! ]}"} got=$(words "$got") expected=$(words "$expected")
  if [ "$got" = "$expected" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: offered '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<<"$results"
[ -n "$results" ] || { echo "FAIL: the completion did not run"; exit 1; }

# The values offered are those the converter takes: the names it lists for a
# label it does not know, and every alias offered is one it accepts.
# The words offered for OPTION's value, for each PREFIX given (none: "").
offered() {
  bash --norc --noprofile -c '
    source "$1" >/dev/null 2>&1
    source "$2" || exit 1
    option=$3
    shift 3
    [ $# -eq 0 ] && set -- ""
    for prefix in "$@"; do
      COMP_WORDS=(sorvelin-convert "$option" "$prefix") COMP_CWORD=2
      COMP_LINE="sorvelin-convert $option $prefix" COMP_POINT=${#COMP_LINE} COMPREPLY=()
      _sorvelin_convert sorvelin-convert "$prefix" "$option"
      printf "%s\n" "${COMPREPLY[@]}"
    done
  ' bash "$bash_completion" "$completion" "$@"
}
for option in --input-encoding --output-encoding --newline; do
  listed=$("$converter" "$option" unknown-label - - </dev/null 2>&1 | sed -n 's/.*(use \(.*\))$/\1/p' | head -1)
  listed=$(words "${listed//,/ }")
  names=$(words "$(offered "$option")")
  if [ -z "$listed" ] || [ "$names" != "$listed" ]; then
    echo "FAIL $option: offered '$names', the converter lists '$listed'"
    failures=$((failures + 1))
  fi
  # Every word offered for any prefix: the names, and the aliases that come
  # for prefixes that match no name.
  values=$(offered "$option" "" {a..z} {a..z}{a..z} utf8 utf1 utf-16 eucj euc_ shift- iso-1 |
    grep . | LC_ALL=C sort -u)
  for value in $values; do
    if ! echo '<p>a' | "$converter" -q "$option" "$value" - - >/dev/null 2>&1; then
      echo "FAIL $option $value: offered, but the converter does not take it"
      failures=$((failures + 1))
    fi
  done
  echo "ok   $option values: $(paste -sd ' ' <<<"$values")"
done
[ "$failures" -eq 0 ]
