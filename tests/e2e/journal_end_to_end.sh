#!/usr/bin/env bash
# Reads and writes the journal as a keyboard user would, in the real program on a real X
# server with a window manager: Return on the focused "Save", F5's stamp in a note.
# Usage: journal_end_to_end.sh QUILLOMAT
set -euo pipefail
quillomat=$(realpath "$1")
work=$(mktemp -d)
cleanup() {
  pkill -P $$ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/checks.sh"

. "$(dirname "$0")/desktop.sh"
start_desktop

wait_for_bytes() { # file, expected bytes
  for _ in $(seq 100); do
    [ -f "$1" ] && [ "$(od -An -c "$1")" = "$(printf '%s' "$2" | od -An -c)" ] && return 0
    sleep 0.05
  done
  echo "  $1 holds:"; od -c "$1" 2>/dev/null | sed 's/^/  /'
  return 1
}

mkdir "$work/notes"
start_window "$work/notes" env TZ=UTC0 FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f '@2012-06-15 09:05:00'

# F5 stamps the time into the note; Tab goes to "Save" and Return presses it.
xdotool type --delay 30 "met Anna at "
xdotool key F5
xdotool key Tab Return
check "F5 stamps the time, Return on the focused Save saves" wait_for_bytes "$work/notes/MyNotes.txt" \
  $'2012-6-15(friday)9:5  met Anna at 2012-6-15(friday)9:5\r\n'

kill "$pid"
echo "journal_end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
