#!/usr/bin/env bash
# Only the matching entries in the real quillomat window, in a real X server with a window
# manager: Alt+O shows the entries with the word, Escape goes back to the whole journal with
# the caret in the same entry, and the bar's count is whole at the window's designed size.
# Usage: filter_end_to_end.sh QUILLOMAT
set -euo pipefail
. "$(dirname "$0")/desktop.sh"
begin_desktop_test "$1"

# Two hundred one-line entries; every tenth, from the eighth on, holds "apple".
for i in $(seq 0 199); do
  if [ $((i % 10)) -eq 7 ]; then note="note $i apple"; else note="note $i"; fi
  printf '2024-3-1(friday)9:05  %s\r\n' "$note"
done >"$work/MyNotes.txt"
start_window "$work"

copied() {
  xdotool key ctrl+c
  sleep 0.3
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true
}

xdotool mousemove --sync $((X + 188)) $((Y + 251)) click 1 # the view
xdotool key ctrl+f
xdotool type --delay 20 "apple"
sleep 0.5
xdotool key alt+o
sleep 1
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-filter.png"
import -window "$window" -depth 8 txt:- >"$work/filtered.txt"
[ -n "${KEEP:-}" ] && cp "$work/filtered.txt" "$KEEP"

# The keyboard to the view: its first row, then two entries down, the line selected.
xdotool mousemove --sync $((X + 100)) $((Y + 60)) click 1
xdotool key ctrl+Home alt+Down alt+Down shift+End
sleep 0.3
shown=$(copied)
check "the third entry shown is the third with the word (got '$shown')" \
  test "$shown" = "2024-3-1(friday)9:05  note 27 apple"

xdotool key Escape
sleep 0.5
whole=$(copied)
check "Escape keeps the same entry selected in the whole journal (got '$whole')" \
  test "$whole" = "2024-3-1(friday)9:05  note 27 apple"
# The line below the caret is the journal's next one, not the next entry with the word.
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-whole.png"
xdotool key Down Home shift+End
sleep 0.2
next=$(copied)
check "the whole journal is shown again (got '$next')" test "$next" = "2024-3-1(friday)9:05  note 28"

# The count at the designed size: the bar's rows hold the whole "20 entries", and nothing of it
# reaches the window's right edge, where a cut text would end. The text's darkest pixels are
# looked for in the bar's rows, right of the field.
width=$(xwininfo -id "$window" | awk '/Width:/ {print $2}')
right=$(awk -F'[,:]' -v from=140 '$2 >= 205 && $2 <= 240 && $1 >= from && /#[0-3][0-9A-F][0-3][0-9A-F][0-3][0-9A-F]/ { if ($1 > max) max = $1 } END { print max + 0 }' "$work/filtered.txt")
check "the count is drawn in the bar (rightmost text pixel at $right of $width)" test "$right" -gt 140
check "the count ends well inside the window ($right of $width)" test "$right" -lt $((width - 20))

kill "$pid"
echo "filter_end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
