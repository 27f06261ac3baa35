#!/usr/bin/env bash
# Drives the real quillomat binary in a real X server, the way a person would: type, click,
# answer the error dialog, close the window. Usage: end_to_end.sh QUILLOMAT CLOSE_WINDOW
set -euo pipefail
quillomat=$(realpath "$1")
close_window=$(realpath "$2")
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  pkill -P $$ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"

# Without a display: one clear line, non-zero status.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quillomat" >"$work/out" 2>"$work/err"
status=$?
set -e
check "no display: non-zero status" test "$status" -ne 0
check "no display: one line" test "$(wc -l <"$work/err")" -eq 1
check "no display: says so" grep -q 'no display' "$work/err"

# A DISPLAY that names no X server: the same, rather than Qt's abort.
set +e
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97 "$quillomat" >"$work/out" 2>"$work/err"
status=$?
set -e
check "unreachable display: status 1 (got $status)" test "$status" -eq 1
check "unreachable display: one line" test "$(wc -l <"$work/err")" -eq 1
check "unreachable display: says so" test "$(cat "$work/err")" = \
  "quillomat: no display to show the window on (DISPLAY=:97 does not answer)"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work"

pid=
window=
start() { # directory [command prefix...]: starts quillomat there at a fixed clock, waits for its window
  local directory=$1
  shift
  (cd "$directory" && exec "$@" env TZ=UTC0 FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '@2012-06-15 09:05:00' \
    "$quillomat" 2>>"$work/app.log") &
  pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^quillomat$' | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # No window manager here gives the window the keyboard; do what one would.
  xdotool windowfocus --sync "$window"
}
click() { # x, y inside the window
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
}
wait_for_bytes() { # file, expected bytes
  for _ in $(seq 200); do
    [ -f "$1" ] && [ "$(od -An -c "$1")" = "$(printf '%s' "$2" | od -An -c)" ] && return 0
    sleep 0.05
  done
  echo "  $1 holds:"; od -c "$1" 2>/dev/null | sed 's/^/  /'
  return 1
}
status=
wait_for_exit() { # pid: gives it 10 s to end by itself, then sets status to its exit status
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$1" 2>/dev/null && kill -KILL "$1"
  set +e; wait "$1"; status=$?; set -e
}

# A note typed and saved.
mkdir "$work/notes"
start "$work/notes"
check "window 358 x 273" test "${WIDTH}x${HEIGHT}" = 358x273
check "window centred" test "${X},${Y}" = "333,247"
xdotool type --delay 30 "Buy milk"
click $((268 + 37)) $((240 + 11))
check "Save appends the stamped entry" wait_for_bytes "$work/notes/MyNotes.txt" $'2012-6-15(friday)9:5  Buy milk\r\n'

# A second note, then the view: select all and copy give the journal's text exactly.
xdotool type --delay 30 "Call the plumber"
xdotool key Return
xdotool type --delay 30 "about the tap"
click $((268 + 37)) $((240 + 11))
journal=$'2012-6-15(friday)9:5  Buy milk\r\n2012-6-15(friday)9:5  Call the plumber\r\nabout the tap\r\n'
check "a note of two lines is one entry" wait_for_bytes "$work/notes/MyNotes.txt" "$journal"
click $((144 + 44)) $((240 + 11))
click 100 100
xdotool key ctrl+a ctrl+c
sleep 0.3
xclip -o -selection clipboard >"$work/copied" 2>/dev/null || true
check "the view's text, copied, is the journal" cmp -s "$work/copied" "$work/notes/MyNotes.txt"
click $((144 + 44)) $((240 + 11))
click 100 100

# A failed save, answered with Escape: the program ends with status 0, the journal untouched.
rm "$work/notes/MyNotes.txt"
mkdir "$work/notes/MyNotes.txt"
xdotool type --delay 30 "lost"
click $((268 + 37)) $((240 + 11))
timeout 30 xdotool search --sync --onlyvisible --name '^quillomat$' >/dev/null
for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --name '^quillomat$' | wc -l)" -ge 2 ] && break; sleep 0.05; done
check "error dialog shown" test "$(xdotool search --onlyvisible --name '^quillomat$' | wc -l)" -ge 2
xdotool key Escape
wait_for_exit "$pid"
check "Escape in the error dialog ends with status 0 (got $status)" test "$status" = 0
check "the failed save wrote nothing" test -d "$work/notes/MyNotes.txt"

# Under a file-size limit a save fails as "Disk Full" and leaves the journal as it was,
# rather than the limit's signal killing the program halfway through the entry.
mkdir "$work/limited"
head -c 1000 /dev/zero | tr '\0' 'x' >"$work/limited/MyNotes.txt"
start "$work/limited" prlimit --fsize=1010
xdotool type --delay 30 "a note longer than ten bytes"
click $((268 + 37)) $((240 + 11))
for _ in $(seq 100); do [ "$(xdotool search --onlyvisible --name '^quillomat$' | wc -l)" -ge 2 ] && break; sleep 0.05; done
check "a file-size limit shows the error dialog" test "$(xdotool search --onlyvisible --name '^quillomat$' | wc -l)" -ge 2
check "the journal under the limit is unchanged" test "$(head -c 1000 /dev/zero | tr '\0' 'x')" = "$(cat "$work/limited/MyNotes.txt")"
xdotool key Escape
wait_for_exit "$pid"
check "Escape then ends with status 0 (got $status)" test "$status" = 0

# Closing the window ends the program at once with status 0, saving nothing.
mkdir "$work/closing"
start "$work/closing"
xdotool type --delay 30 "not saved"
"$close_window" "$window"
wait_for_exit "$pid"
check "closing the window ends with status 0 (got $status)" test "$status" = 0
check "closing saves nothing" test ! -e "$work/closing/MyNotes.txt"

echo "end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
