#!/usr/bin/env bash
# The manual page and --help agree: every option that `sorvelin-convert --help`
# prints has an entry of its own in the manual page, and every option entry of
# the manual page is one that --help prints. The built page (roff) must hold
# every entry too, when go-md2man built it.
#   manual_options_test.sh SORVELIN_CONVERT MARKDOWN_PAGE [ROFF_PAGE]
set -uo pipefail
converter=$1 markdown=$2 roff=${3-}

help=$("$converter" --help) || { echo "FAIL: $converter --help"; exit 1; }
# An option is a word that starts with one hyphen and a letter, or two
# hyphens and a letter, after a space, a bracket, a bar or a line start.
help_options=$(grep -oE '(^|[][ ,|(])--?[A-Za-z][A-Za-z0-9-]*' <<<"$help" |
  sed -E 's/^[][ ,|(]//' | LC_ALL=C sort -u)
[ -n "$help_options" ] || { echo "FAIL: --help prints no option"; exit 1; }

# An entry is a definition term (a line followed by one starting with ": ")
# of the OPTIONS section; its options are the bold words starting with "-".
manual_options=$(awk '
  /^# / { in_options = ($0 == "# OPTIONS") }
  in_options && /^: / && previous ~ /^\*\*-/ { print previous }
  { previous = $0 }' "$markdown" |
  grep -oE '\*\*--?[A-Za-z][A-Za-z0-9-]*\*\*' | tr -d '*' | LC_ALL=C sort -u)

failures=0
for option in $(comm -23 <(echo "$help_options") <(echo "$manual_options")); do
  echo "FAIL: --help prints $option, which the manual page has no entry for"
  failures=$((failures + 1))
done
for option in $(comm -13 <(echo "$help_options") <(echo "$manual_options")); do
  echo "FAIL: the manual page has an entry for $option, which --help does not print"
  failures=$((failures + 1))
done

if [ -n "$roff" ]; then
  for option in $help_options; do
    # go-md2man writes **--x** as \fB--x\fP, and the build makes "-" "\-".
    escaped=${option//-/\\-}
    grep -qF "\\fB$escaped\\fP" "$roff" ||
      { echo "FAIL: the built page $(basename "$roff") lacks $option"; failures=$((failures + 1)); }
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "--help and the manual page agree on: $(paste -sd " " <<<"$help_options")"
