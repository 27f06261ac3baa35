#!/usr/bin/env bash
# Reads the journal view of the real quillomat binary as a screen reader would: over AT-SPI, on
# a session bus of its own with the accessibility bus, in a real X server.
# Usage: accessibility.sh QUILLOMAT READER (READER: read_journal.py)
set -euo pipefail
quillomat=$(realpath "$1")
reader=$(realpath "$2")

# A session bus of our own, and the accessibility bus's socket in a directory of our own, so
# that runs side by side do not meet.
if [ -z "${QUILLOMAT_A11Y_WORK:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  status=0
  XDG_RUNTIME_DIR="$work" XDG_CACHE_HOME="$work/cache" QUILLOMAT_A11Y_WORK="$work" \
    dbus-run-session -- "$0" "$@" 3>&2 4>&1 >"$work/bus.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || sed 's/^/  bus: /' "$work/bus.log" | grep -v 'fd limit' >&2 || true
  exit "$status"
fi
work=$QUILLOMAT_A11Y_WORK
# The buses' chatter stays in the log; ours goes out.
exec 1>&4 2>&3 3>&- 4>&-
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  pkill -P $$ 2>/dev/null || true
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

# The accessibility bus first, so that the program finds it when it starts. Qt bridges to it
# when asked to, as it does when a desktop has a screen reader on.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

mkdir "$work/notes"
printf '2012-6-15(friday)9:5  Buy milk\r\n2012-6-15(friday)9:5  Call Bob\r\nabout the tap\r\n' \
  >"$work/notes/MyNotes.txt"
(cd "$work/notes" && exec "$quillomat" 2>>"$work/app.log") &
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^quillomat$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowfocus --sync "$window"
click() { # x, y inside the window
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
}
click $((144 + 44)) $((240 + 11)) # "view"
click 100 100                     # into the journal, which takes the keyboard
status=0
/usr/bin/python3 "$reader" "$work/notes/MyNotes.txt" "$window" || status=$?
[ "$status" -eq 0 ] || sed 's/^/  app: /' "$work/app.log" >&2
exit "$status"
