#!/usr/bin/env bash
# What scripts/start builds: `scripts/build --programs` in a fresh folder makes
# the two programs and nothing else that runs (no test, benchmark or Python
# module), registers no test, and its converter converts the sample page.
#   start_build_test.sh SOURCE_DIR WINDOWS(0|1) [COMPILER_LAUNCHER]
set -uo pipefail
source_dir=$1 windows=$2 launcher=${3-}

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
# A share of the machine, as the other tests run beside this one.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
[ -n "$launcher" ] && export CMAKE_CXX_COMPILER_LAUNCHER=$launcher
if ! "$source_dir/scripts/build" --programs "$folder/build" >"$folder/build.log" 2>&1; then
  tail -n 40 "$folder/build.log"
  echo "FAIL: scripts/build --programs"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected=(cli/sorvelin-convert)
[ "$windows" = 1 ] && expected+=(windows/sorvelin)
# Every file the build made that can run or be loaded, but CMake's own probes.
built=$(cd "$folder/build" && find . -path '*/CMakeFiles' -prune -o -type f \( -perm -u+x -o -name '*.so' \) -print |
  sed 's|^\./||' | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
[ "$built" = "$wanted" ] || fail "the build made $(echo $built), not $(echo $wanted)"

tests=$(ctest --test-dir "$folder/build" -N | sed -n 's/^Total Tests: //p')
[ "$tests" = 0 ] || fail "the build registers $tests tests"

if ! "$folder/build/cli/sorvelin-convert" -q "$source_dir/samples/sample.htm" "$folder/sample.txt"; then
  fail "the converter does not convert samples/sample.htm"
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS: the start build made ${expected[*]} and no test"
