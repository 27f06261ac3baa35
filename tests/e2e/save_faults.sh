#!/usr/bin/env bash
# Save's faults in the real program on a real X server with a window manager: the error box
# with no descriptor left, and a large save killed (SIGKILL) or asked to end (SIGTERM) while
# it writes. Usage: save_faults.sh QUILLOMAT WINDOW_COLOURS
set -euo pipefail
quillomat=$(realpath "$1")
window_colours=$(realpath "$2")
work=$(mktemp -d)
xvfb=
manager=
cleanup() {
  [ -n "$manager" ] && kill "$manager" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  pkill -P $$ 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work"
# The records of unfinished saves, named by the journal's device and inode.
export XDG_STATE_HOME="$work/state"
pending() { # directory: true while a record of its journal holds an unfinished save
  local ids
  ids=$(stat -c '%d %i' "$1/MyNotes.txt")
  # shellcheck disable=SC2086
  test -s "$(printf '%s/quillomat/%x-%x' "$XDG_STATE_HOME" $ids)"
}
not() { ! "$@"; }
openbox --sm-disable >"$work/openbox.log" 2>&1 &
manager=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
# openbox announces itself before it has finished starting; a window mapped in that moment can
# stay hidden, so give it a moment more.
sleep 1

pid=
window=
activate() { # gives the window the keyboard; --sync can wait forever for a focus that came early
  timeout 5 xdotool windowactivate --sync "$window" || xdotool windowfocus "$window"
}
start() { # directory: starts quillomat there at a fixed clock and waits for its window
  local attempt launcher
  for attempt in 1 2; do
    (cd "$1" && exec env TZ=UTC0 FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '@2012-06-15 09:05:00' \
      "$quillomat" 2>>"$work/app.log") &
    launcher=$!
    window=$(timeout 15 xdotool search --sync --onlyvisible --name '^quillomat$' | head -n 1) || true
    [ -n "$window" ] && break
    # Should the window still get lost on a loaded machine: say so and start again.
    echo "  (no window after 15 s, starting again; the program's messages:)"
    sed 's/^/  /' "$work/app.log"
    pkill -KILL -P "$launcher" || true
    kill -KILL "$launcher" 2>/dev/null || true
  done
  # faketime runs the program as its child: the process to limit and signal is the window's.
  pid=$(xdotool getwindowpid "$window")
  activate
}
windows() { xdotool search --onlyvisible --name '^quillomat$' 2>/dev/null | wc -l; }
wait_for_windows() { # count
  for _ in $(seq 100); do [ "$(windows)" -eq "$1" ] && return 0; sleep 0.05; done
  return 1
}
box() { xdotool search --onlyvisible --name '^quillomat$' | grep -vx "$window" | head -n 1; }
gone() { # pid: waits up to 10 s for it to end
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.05; done
  return 1
}
stop() { kill -KILL "$pid" 2>/dev/null || true; gone "$pid"; }
entry=$'2012-6-15(friday)9:5  '

# No descriptor left: the box still shows, paints and answers, and the program goes on.
# Not under the sanitizers: their checks open a pipe to probe memory, and with no descriptor
# left that fails and reads as an error of ours.
if ldd "$quillomat" | grep -q libasan; then
  echo "  (no-descriptor case left out: a sanitized build cannot run without descriptors)"
else
  mkdir "$work/descriptors"
  start "$work/descriptors"
  xdotool type --delay 20 "kept note"
  lowest_free=0
  while [ -e "/proc/$pid/fd/$lowest_free" ]; do lowest_free=$((lowest_free + 1)); done
  prlimit --pid "$pid" --nofile="$lowest_free:"
  xdotool key ctrl+s
  check "no descriptor: the error box shows" wait_for_windows 2
  sleep 0.5
  colours=$("$window_colours" "$(box)")
  check "no descriptor: the box is painted ($colours colours)" test "$colours" -gt 20
  xdotool key Return
  check "no descriptor: OK closes the box" wait_for_windows 1
  check "no descriptor: the program goes on" kill -0 "$pid"
  check "no descriptor: nothing was written" test ! -e "$work/descriptors/MyNotes.txt"
  prlimit --pid "$pid" --nofile=1024:
  activate
  xdotool key ctrl+s
  for _ in $(seq 100); do [ -s "$work/descriptors/MyNotes.txt" ] && break; sleep 0.05; done
  check "no descriptor: the kept note saves once descriptors are back" \
    test "$(cat "$work/descriptors/MyNotes.txt")" = "${entry}kept note"$'\r'
  stop
fi

# A 10 MB note of 100 000 lines pasted and saved, the program ended while the save writes:
# after SIGKILL the next command (here Save with an empty editor) leaves the entry whole or
# absent, never a part of it; SIGTERM, as a logout sends it, ends the program only after the
# save is complete.
yes nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn |
  head -c 10000000 >"$work/long-note" || true
big_save() { # directory, signal, what to wait for: "record" (the save has begun) or "append"
  mkdir "$1"
  printf 'old entry\r\n' >"$1/MyNotes.txt"
  start "$1"
  xclip -selection clipboard -i "$work/long-note"
  xdotool key ctrl+v ctrl+s
  for _ in $(seq 3000); do
    [ "$3" = record ] && pending "$1" && break
    [ "$(stat -c %s "$1/MyNotes.txt")" -gt 11 ] && break
    sleep 0.005
  done
  kill "-$2" "$pid"
  gone "$pid"
  killed_at=$(stat -c %s "$1/MyNotes.txt")
}
expected_big="$work/expected-big"
{ printf 'old entry\r\n%s' "$entry"; sed -z 's/\n/\r\n/g' "$work/long-note"; printf '\r\n'; } >"$expected_big"

big_save "$work/killed" KILL record
start "$work/killed"
xdotool key ctrl+s
for _ in $(seq 200); do pending "$work/killed" || break; sleep 0.05; done
if cmp -s "$work/killed/MyNotes.txt" "$expected_big"; then outcome=completed
elif [ "$(cat "$work/killed/MyNotes.txt")" = $'old entry\r' ]; then outcome=absent
else outcome=torn; fi
check "SIGKILL during a 10 MB save: the next command leaves it whole or absent ($outcome)" test "$outcome" != torn
echo "  killed with $killed_at of $(stat -c %s "$expected_big") bytes in the journal"
check "SIGKILL during a 10 MB save: no record left" not pending "$work/killed"
stop

big_save "$work/terminated" TERM record
check "SIGTERM during a 10 MB save: the save completes first" cmp -s "$work/terminated/MyNotes.txt" "$expected_big"
check "SIGTERM during a 10 MB save: no record left" not pending "$work/terminated"

echo "save_faults: $passes passed, $failures failed"
test "$failures" -eq 0
