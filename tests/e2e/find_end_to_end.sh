#!/usr/bin/env bash
# Find in the real quillomat window in a real X server with a window manager, as a person
# would: a word typed while a big journal is still loading is found once its part arrives,
# and the field never turns red on the way; the bar at the window's designed size.
# Usage: find_end_to_end.sh QUILLOMAT [MEGABYTES]
set -euo pipefail
. "$(dirname "$0")/desktop.sh"
begin_desktop_test "$1"
megabytes=${2:-1024}

# Dull entries, and the word looked for only in the last one.
line='2012-6-15(friday)9:5  a note of no interest, written to fill the journal up'
(yes "$line"$'\r' || true) | head -c $((megabytes * 1048576)) | head -n -1 >"$work/MyNotes.txt"
printf '2012-6-15(friday)9:6  the needle at the end\r\n' >>"$work/MyNotes.txt"
start_window "$work"

click() { # x, y inside the window
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
}
copied() {
  xdotool key ctrl+c
  sleep 0.2
  xclip -o -selection clipboard 2>/dev/null || true
}
# The rows of the find field at the window's designed size (the field's bottom edge is some 20
# pixels above the buttons), left of the toggles.
field_x=10
field_y=222
field_width=100

click $((144 + 44)) $((240 + 11)) # view
xdotool key ctrl+f
xdotool type --delay 20 "needle"
# The find field lies over the bottom of the text: its colour is watched until the match shows,
# selected in the current match's orange.
red=0
samples=0
for _ in $(seq 900); do
  import -window "$window" -depth 8 txt:- >"$work/now.txt"
  samples=$((samples + 1))
  if [ -n "${SCREENSHOT:-}" ] && [ "$samples" -eq 1 ]; then import -window root "${SCREENSHOT%.png}-find-loading.png"; fi
  if awk -F'[,:]' -v y="$field_y" -v from="$field_x" -v to=$((field_x + field_width)) \
    '$2 >= y - 15 && $2 <= y + 6 && $1 >= from && $1 < to && /#FFBEBE/ { found = 1 } END { exit !found }' "$work/now.txt"; then
    red=$((red + 1))
  fi
  if grep -q '#FF9632' "$work/now.txt"; then break; fi
  sleep 0.1
done
xdotool key Escape
sleep 0.2
found=$(copied)
[ -n "${SCREENSHOT:-}" ] && import -window root "${SCREENSHOT%.png}-find-found.png"
check "the word in the last entry is found once the journal has loaded (got '$found')" test "$found" = "needle"
check "the field was never red while the journal loaded ($red of $samples looks)" test "$red" -eq 0
echo "  ($samples looks at the field before the match showed)"

kill "$pid"
echo "find_end_to_end: $passes passed, $failures failed"
test "$failures" -eq 0
