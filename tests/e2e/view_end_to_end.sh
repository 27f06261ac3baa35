#!/usr/bin/env bash
# Drives the journal view of the real quillomat binary in a real X server with a window
# manager, as a person would: the scroll bar after closeview, a click in the scroll bar's
# trough, word moves, a triple-click and find, read back through the clipboard.
# Usage: view_end_to_end.sh QUILLOMAT
set -euo pipefail
. "$(dirname "$0")/desktop.sh"
begin_desktop_test "$1"

# Entries that wrap into several lines on screen, each line telling where it is.
for i in $(seq -w 0 59); do
  printf '2012-6-15(friday)9:5  e%s-a wrapping words e%s-b wrapping words e%s-c wrapping words e%s-d\r\n' \
    "$i" "$i" "$i" "$i"
done >"$work/MyNotes.txt"
printf '2012-6-15(friday)9:6  Buy MILK and eggs\r\n' >>"$work/MyNotes.txt"
start_window "$work"

click() { # x, y inside the window, then clicks (1 by default)
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click --repeat "${3:-1}" --delay 80 1
}
view_button() { click $((144 + 44)) $((240 + 11)); sleep 0.2; }
copied() { # the clipboard after Ctrl+C
  xdotool key ctrl+c
  sleep 0.2
  xclip -o -selection clipboard 2>/dev/null || true
}
# The colour of a pixel of the window, as ImageMagick names it.
pixel() { import -window "$window" -depth 8 -crop "1x1+$1+$2" txt:- | tail -n 1 | awk '{print $3}'; }
# The line shown at the top of the view: clicked at its start, selected to its end.
top_line() { click 16 12; xdotool key shift+End; copied; }

editor_blue=$(pixel 330 100)
check "the empty editor is blue to its right edge (got $editor_blue)" test "$editor_blue" = "#0000FF"

view_button
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-view.png"
at_top=$(top_line)
check "view shows the journal from its first line (got '$at_top')" test "${at_top:0:26}" = "2012-6-15(friday)9:5  e00-"

# A click in the trough pages by one screen of lines, as PageDown does.
click 337 200
after_trough=$(top_line)
xdotool key ctrl+Home Page_Down
after_page_down=$(top_line)
check "a trough click moved the text (got '$after_trough')" test "$after_trough" != "$at_top"
check "a trough click pages as PageDown does ('$after_trough' vs '$after_page_down')" \
  test "$after_trough" = "$after_page_down"

# Ctrl+Right moves by a word, Ctrl+Shift+Right selects one.
xdotool key ctrl+Home ctrl+shift+Right
check "Ctrl+Shift+Right selects a word" test "$(copied)" = "2012"
xdotool key ctrl+Right ctrl+shift+Right
check "Ctrl+Right moves by words" test "$(copied)" = "6"

# A triple-click selects the whole line with its line break.
xdotool key ctrl+Home
click 40 12 3
xdotool key ctrl+c
sleep 0.2
xclip -o -selection clipboard >"$work/triple" 2>/dev/null || true
head -n 1 "$work/MyNotes.txt" >"$work/first"
check "a triple-click selects the line with its CR LF" cmp "$work/triple" "$work/first"

# Find: Ctrl+F, a word typed in another case, Enter, Escape; the view has the keyboard again
# with the match selected as the journal writes it, and Shift+Right extends it.
xdotool key ctrl+Home ctrl+f
sleep 0.3
xdotool type --delay 50 "milk"
sleep 0.3
xdotool key Return
sleep 0.3
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-find.png"
xdotool key Escape
sleep 0.2
check "find selects the match as written, and Ctrl+C copies it" test "$(copied)" = "MILK"
xdotool key shift+Right shift+Right
check "Shift+Right extends the match" test "$(copied)" = "MILK a"

# After closeview the editor has no scroll bar left over.
view_button
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-view.png"
sleep 0.3
after_closeview=$(pixel 330 100)
check "no scroll bar after closeview (got $after_closeview)" test "$after_closeview" = "#0000FF"
click 100 100
xdotool type --delay 30 "typed"
sleep 0.2
check "none after typing either" test "$(pixel 330 100)" = "#0000FF"

# Right after a click on "view" the keyboard is with the button: Ctrl+F still finds.
view_button
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 50 "milk"
sleep 0.3
xdotool key Escape
sleep 0.2
check "Ctrl+F right after clicking view finds" test "$(copied)" = "MILK"
view_button

import -window root "${SCREENSHOT:-/dev/null}" 2>/dev/null || true
kill "$pid"
echo "view_end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
