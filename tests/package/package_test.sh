#!/usr/bin/env bash
# Builds the Debian package with CPack into a folder of its own, checks its
# name, control fields and file list, runs what it holds, and has lintian
# check it. Exits 77 (skipped) where dpkg-deb or lintian is missing.
#   package_test.sh BUILD_DIR CPACK VERSION WINDOWS(0|1) MANUAL(0|1) PYTHON_MODULE_FILE_NAME|"" STATIC_RUNTIME(0|1)
# A build with the static runtime puts copies of libraries into
# sorvelin-convert, which lintian reports as embedded libraries: those errors
# are told and let pass there, every other error fails.
set -uo pipefail
build_dir=$1 cpack=$2 version=$3 windows=$4 manual=$5 python_module=$6 static_runtime=$7

for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is missing (Debian: dpkg-dev); the package is not built"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$build_dir/tests/package/out
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi

arch=$(dpkg --print-architecture)
deb=$out/sorvelin_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
  ls "$out"
  echo "FAIL: no sorvelin_${version}_${arch}.deb"
  exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sorvelin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = text ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
[ -z "$(field Homepage)" ] || fail "the package has a Homepage field"
[[ $(field Description) == *$'\n'* ]] || fail "the Description has no long description"
depends=$(field Depends)
expected_depends=(libc6 libstdc++6)
[ "$windows" = 1 ] && expected_depends+=(libqt6widgets6 fonts-ipafont-gothic qt6-translations-l10n)
[ -n "$python_module" ] && expected_depends+=(python3)
for package in "${expected_depends[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "Depends lacks $package: $depends"
done

# The file list: exactly these files, and the Python package's beside them.
expected=(
  usr/bin/sorvelin-convert
  usr/share/bash-completion/completions/sorvelin-convert
  usr/share/doc/sorvelin/README.md
  usr/share/doc/sorvelin/changelog.gz
  usr/share/doc/sorvelin/copyright
)
if [ "$windows" = 1 ]; then
  expected+=(
    usr/bin/sorvelin
    usr/share/applications/sorvelin.desktop
    usr/share/icons/hicolor/16x16/apps/sorvelin.png
    usr/share/icons/hicolor/32x32/apps/sorvelin.png
  )
  [ "$manual" = 1 ] && expected+=(usr/share/man/man1/sorvelin.1.gz)
fi
[ "$manual" = 1 ] && expected+=(usr/share/man/man1/sorvelin-convert.1.gz)
# The copyright files of the libraries that the static runtime copies in.
if [ "$static_runtime" = 1 ]; then
  for package in libstdc++6 libgcc-s1 libarchive13 libnettle8 libacl1 liblzma5 libzstd1 liblz4-1 libbz2-1.0 \
                 zlib1g libuchardet0; do
    expected+=("usr/share/doc/sorvelin/embedded/$package")
  done
fi
python_dir=usr/lib/python3/dist-packages/sorvelin
[ -n "$python_module" ] && expected+=("$python_dir/__init__.py" "$python_dir/$python_module")

dpkg-deb -c "$deb" >"$out/contents"
echo "Files of $(basename "$deb"):"
cat "$out/contents"
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$out/contents" | LC_ALL=C sort)
missing=$(comm -13 <(echo "$files") <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort))
unexpected=$(comm -23 <(echo "$files") <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort) |
  grep -v -E "^$python_dir/[^/]+\.(py|pyi)$|^$python_dir/py\.typed$")
[ -z "$missing" ] || fail "missing from the package: $missing"
[ -z "$unexpected" ] || fail "not expected in the package: $unexpected"
awk '$2 != "root/root"' "$out/contents" | grep . && fail "files not owned by root"

# What the package holds works once unpacked.
tree=$out/tree
dpkg-deb -x "$deb" "$tree"
version_text=$("$tree/usr/bin/sorvelin-convert" --version)
[ "$version_text" = "Sorvelin Version $version" ] || fail "sorvelin-convert --version says '$version_text'"
if [ -n "$python_module" ]; then
  LD_PRELOAD=${SORVELIN_PYTHON_PRELOAD-} ASAN_OPTIONS=detect_leaks=0 \
    PYTHONPATH=$tree/usr/lib/python3/dist-packages /usr/bin/python3 -c 'import sorvelin' ||
    fail "the packaged Python module does not import"
fi
for page in "$tree"/usr/share/man/man1/*.gz; do
  [ -e "$page" ] || continue
  gzip -t "$page" || fail "$(basename "$page") is not gzipped"
  zcat "$page" | head -3 | grep -q '^\.TH ' || fail "$(basename "$page") is not a manual page"
done
# The licence is the MIT licence, under the copyright format's name for it.
grep -qx 'License: Expat' "$tree/usr/share/doc/sorvelin/copyright" &&
  grep -q 'Permission is hereby granted, free of charge' "$tree/usr/share/doc/sorvelin/copyright" ||
  fail "the copyright file does not give the MIT licence"
zcat "$tree/usr/share/doc/sorvelin/changelog.gz" | head -1 | grep -q "^sorvelin ($version) " ||
  fail "the changelog's first entry is not of version $version"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed"
  exit 1
fi

if ! command -v lintian >/dev/null; then
  echo "The package's name, fields, files and programs are right."
  echo "SKIPPED: lintian is missing (Debian: lintian); the package is not checked by it"
  exit 77
fi
# Errors fail the test; warnings and notes are shown.
echo "lintian:"
lintian --pedantic --display-info "$deb" 2>&1 | grep -v "^running with root privileges" | tee "$out/lintian.log"
# 1 is lintian's own failure; 2 is what it found.
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || [ "$status" -eq 2 ] || { echo "FAIL: lintian did not run (status $status)"; exit 1; }
errors=$(grep '^E: ' "$out/lintian.log")
if [ "$static_runtime" = 1 ]; then
  embedded=$(grep -E '^E: sorvelin: embedded-library .* \[usr/bin/sorvelin-convert\]$' <<<"$errors")
  errors=$(grep -v -E '^E: sorvelin: embedded-library .* \[usr/bin/sorvelin-convert\]$' <<<"$errors")
  [ -n "$embedded" ] && echo "NOTE: built with SORVELIN_STATIC_RUNTIME, sorvelin-convert embeds libraries" \
    "(the errors above); configure with -DSORVELIN_STATIC_RUNTIME=OFF for a package lintian accepts"
fi
[ -z "$errors" ] || { echo "FAIL: lintian reports errors"; exit 1; }
if [ "$static_runtime" = 1 ] && [ -n "$embedded" ]; then
  echo "lintian reports no other error"
else
  echo "lintian reports no error"
fi
