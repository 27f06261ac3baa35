#!/usr/bin/env bash
# Installs Quillomat into a temporary prefix and builds its Debian package the way the README
# says, then checks both as a desktop and a distribution would: the same files in each, the
# menu entry, the metainfo, the manual page and the package itself in the forms their tools
# accept (desktop-file-validate, appstreamcli, man, lintian).
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
passes=0
check() { # name, then a command that must succeed
  local name=$1; shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
same() { # expected, actual: equal, or both shown
  [ "$1" = "$2" ] && return 0
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed 's/^/  /'
  return 1
}

# --- cmake --install ---------------------------------------------------------------------
cmake --install "$build" --prefix "$prefix" >/dev/null
check "executable" test -x "$prefix/bin/quillomat"
check "menu entry" desktop-file-validate "$prefix/share/applications/org.example.Quillomat.desktop"
png_size() { # width x height from a PNG's header
  od -An -tu1 -j16 -N8 "$1" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}'
}
check "64 x 64 icon" test "$(png_size "$prefix/share/icons/hicolor/64x64/apps/org.example.Quillomat.png")" = 64x64
check "scalable icon" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/org.example.Quillomat.svg"
check "the menu entry names the installed icon" \
  grep -qx 'Icon=org.example.Quillomat' "$prefix/share/applications/org.example.Quillomat.desktop"
check "manual page installed compressed" gzip -t "$prefix/share/man/man1/quillomat.1.gz"
check "manual page as written" cmp -s <(zcat "$prefix/share/man/man1/quillomat.1.gz") "$source/docs/quillomat.1"

# --- the package, built as the README builds it (cd build && cpack), into a scratch directory
(cd "$build" && cpack -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$work/package/quillomat_2.0_amd64.deb
ddeb=$work/package/quillomat-dbgsym_2.0_amd64.ddeb
check "package named quillomat_2.0_amd64.deb" test -f "$deb"
check "debug symbols in quillomat-dbgsym_2.0_amd64.ddeb" test -f "$ddeb"
root=$work/root
dpkg-deb -x "$deb" "$root"

# lintian as a distribution runs it: no error, no warning, and no informational or pedantic
# tag that the README does not list and explain.
lintian_status=0
lintian --pedantic --display-info --fail-on error,warning "$deb" "$ddeb" >"$work/lintian" 2>/dev/null ||
  lintian_status=$?
check "lintian: no errors or warnings (status $lintian_status)" test "$lintian_status" -eq 0
known_tags='hardening-no-bindnow hardening-no-fortify-functions'
unknown=$(awk '{print $3}' "$work/lintian" | sort -u | while read -r tag; do
  [[ " $known_tags " == *" $tag "* ]] || echo "$tag"
done)
check "lintian: only the tags the README lists${unknown:+ (also: $unknown)}" test -z "$unknown"
sed 's/^/  /' "$work/lintian"

listing=$(dpkg-deb -c "$deb")
check "owned by root" same "" "$(awk '$2 != "root/root"' <<<"$listing")"
check "directories 0755" same "" "$(awk '/^d/ && $1 != "drwxr-xr-x"' <<<"$listing")"
check "files 0644 but the program 0755" same "-rwxr-xr-x ./usr/bin/quillomat" \
  "$(awk '/^-/ && ($1 != "-rw-r--r--" || $6 ~ /bin\//) {print $1, $6}' <<<"$listing")"
check "the same files as cmake --install" same \
  "$(cd "$prefix" && find . -type f | sed 's|^\./|./usr/|' | sort)" \
  "$(cd "$root" && find . -type f | sort)"
check "section and priority" same $'utils\noptional' \
  "$(dpkg-deb -f "$deb" Section; dpkg-deb -f "$deb" Priority)"
check "an extended description" test "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3
check "copyright in the machine-readable format" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/usr/share/doc/quillomat/copyright"
check "changelog's version is the package's" same "$(dpkg-deb -f "$deb" Version)" \
  "$(zcat "$root/usr/share/doc/quillomat/changelog.gz" | dpkg-parsechangelog -l- -SVersion)"

# Stripped, and its symbols in the debug package under its build id.
program=$root/usr/bin/quillomat
build_id=$(readelf --notes "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
debug_file=usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
check "the program is stripped" same "" "$(readelf --section-headers "$program" | grep -oE '\.(symtab|debug_info|comment)\b' || true)"
check "the program links its debug file" \
  same "${build_id:2}.debug" "$(readelf --string-dump=.gnu_debuglink "$program" | sed -n 's/.*\] *//p' | head -n 1)"
dpkg-deb -x "$ddeb" "$work/dbgsym"
check "the debug file holds the symbols" \
  sh -c "readelf --section-headers '$work/dbgsym/$debug_file' 2>/dev/null | grep -q '\.debug_info'"
check "the debug package names the build id" same "$build_id" "$(dpkg-deb -f "$ddeb" Build-Ids)"

# The manual page renders without a warning and tells every message the journal can show.
page=$root/usr/share/man/man1/quillomat.1.gz
check "man -l: no warnings" same "" "$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
check "groff: no warnings" same "" "$(zcat "$page" | groff -man -ww -z 2>&1)"
rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
missing=
while read -r message; do
  grep -qF "$message" <<<"$rendered" || missing+=" \"$message\""
done < <(grep -ohE '"[A-Z][A-Za-z -]+( : )?"' "$source/journal/base/JournalError.cpp" | tr -d '"' | sort -u)
check "manual page names every error message${missing:+ (not:$missing)}" test -z "$missing"
for topic in 'MyNotes.txt' 'QT_QPA_PLATFORM' 'EXIT STATUS' 'Ctrl+S' 'Ctrl+F' \
  'Press OK to ignore and risk data corruption.' 'Press Cancel to kill the program.'; do
  check "manual page covers $topic" grep -qF -- "$topic" <<<"$rendered"
done

# Menu entry and metainfo as packaged: valid, and the metainfo with what software centres show.
check "desktop-file-validate" same "" \
  "$(desktop-file-validate "$root/usr/share/applications/org.example.Quillomat.desktop" 2>&1)"
metainfo=$root/usr/share/metainfo/org.example.Quillomat.metainfo.xml
appstreamcli validate --pedantic --no-net --explain "$metainfo" >"$work/appstream" 2>&1 || true
# Debian 12's AppStream 0.16 predates <developer id>, so it reports it as an unknown tag, and
# it hints at the capital in the component id, which is the desktop entry's and app's id.
check "appstreamcli: nothing but the two known notes" same \
  $'P: org.example.Quillomat: cid-contains-uppercase-letter org.example.Quillomat\nI: org.example.Quillomat: unknown-tag developer' \
  "$(grep -E '^[EWIP]: ' "$work/appstream" | sed 's/:[0-9]*: /: /')"
check "appstreamcli: validation passes" grep -q 'Validation was successful' "$work/appstream"
for element in '<developer id="org.example">' '<content_rating type="oars-1.1"/>' \
  '<launchable type="desktop-id">org.example.Quillomat.desktop</launchable>' '<keywords>' \
  '<release version="2.0" date="2012-06-15">' \
  '<image type="source" width="358" height="273">https://quillomat.example.org/screenshots/quillomat.png</image>'; do
  check "metainfo has $element" grep -qF -- "$element" "$metainfo"
done
check "the release has a description" \
  sh -c "sed -n '/<release /,/<\/release>/p' '$metainfo' | grep -q '<description>'"
check "the screenshot is the README's picture" test "$(png_size "$source/docs/quillomat.png")" = 358x273

echo "install: $passes passed, $failures failed"
test "$failures" -eq 0
