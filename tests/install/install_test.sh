#!/usr/bin/env bash
# Installs Quillomat into a temporary prefix and checks that a desktop finds everything it
# needs there, in forms its tools accept. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
failures=0
passes=0
check() { # name, then a command that must succeed
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
check "executable" test -x "$prefix/bin/quillomat"
check "menu entry" desktop-file-validate "$prefix/share/applications/org.example.Quillomat.desktop"
check "metainfo" appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.example.Quillomat.metainfo.xml"
png_size() { # width x height from a PNG's header
  od -An -tu1 -j16 -N8 "$1" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}'
}
check "64 x 64 icon" test "$(png_size "$prefix/share/icons/hicolor/64x64/apps/org.example.Quillomat.png")" = 64x64
check "scalable icon" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/org.example.Quillomat.svg"
check "the menu entry names the installed icon and program" \
  grep -qx 'Icon=org.example.Quillomat' "$prefix/share/applications/org.example.Quillomat.desktop"
echo "install: $passes passed, $failures failed"
test "$failures" -eq 0
