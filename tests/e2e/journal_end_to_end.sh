#!/usr/bin/env bash
# Reads and writes the journal as a keyboard user would, in the real program on a real X
# server with a window manager: Return on the focused "Save", F5's stamp in a note, moves by
# entry, Ctrl+G to a date, and an entry appended by another process showing in the view.
# Usage: journal_end_to_end.sh QUILLOMAT
set -euo pipefail
. "$(dirname "$0")/desktop.sh"
begin_desktop_test "$1"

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

# The view: entries of three days, one of them two lines long.
view_button() { xdotool mousemove --sync $((X + 144 + 44)) $((Y + 240 + 11)) click 1; sleep 0.3; }
copied() { # the clipboard after Ctrl+C
  xdotool key ctrl+c
  sleep 0.2
  xclip -o -selection clipboard 2>/dev/null || true
}
# The line at the cursor, from the cursor on.
at_cursor() { xdotool key shift+End; copied; }
{
  printf '2019-3-14(thursday)9:0  first\r\nits second line\r\n'
  printf '2019-3-15(friday)8:0  second\r\n'
  printf '2019-3-16(saturday)10:0  third\r\n'
} >>"$work/notes/MyNotes.txt"
view_button
xdotool mousemove --sync $((X + 100)) $((Y + 100)) click 1
xdotool key ctrl+Home alt+Down
got=$(at_cursor)
check "Alt+Down goes to the next entry (got '$got')" test "$got" = "2019-3-14(thursday)9:0  first"
xdotool key alt+Down
got=$(at_cursor)
check "over a note's second line to the next one (got '$got')" test "$got" = "2019-3-15(friday)8:0  second"
xdotool key ctrl+g
sleep 0.3
xdotool type --delay 30 "2019-3-16"
xdotool key Return
sleep 0.3
check "Ctrl+G goes to the first entry of the date" test "$(at_cursor)" = "2019-3-16(saturday)10:0  third"

# Another process appends while the cursor is at the end: the entry shows, the cursor follows.
xdotool key ctrl+End
printf '2019-3-17(sunday)7:0  from elsewhere\r\n' >>"$work/notes/MyNotes.txt"
sleep 1
# The cursor followed the end: Alt+Up goes back to the new entry, Ctrl+Shift+End selects it
# with its line break. (openbox keeps Shift+Alt+arrows for its desktops.)
xdotool key alt+Up ctrl+shift+End
copied >"$work/last"
printf '2019-3-17(sunday)7:0  from elsewhere\r\n' >"$work/expected"
check "an entry appended by another process shows within a second, the cursor after it" \
  cmp "$work/last" "$work/expected"
xdotool key ctrl+a
copied >"$work/all"
check "the view's text is the journal's" cmp "$work/all" "$work/notes/MyNotes.txt"

kill "$pid"
echo "journal_end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
