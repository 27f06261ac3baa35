# Sourced by the end-to-end tests that need a desktop: an X server with a window manager, and
# the real program's window on it. The functions below begin_desktop_test expect $work (a
# scratch directory) and $quillomat, which it sets.

# begin_desktop_test QUILLOMAT: the program under test, a scratch directory that goes with
# every process the test started when it ends, the checks, and the desktop itself.
begin_desktop_test() {
  quillomat=$(realpath "$1")
  work=$(mktemp -d)
  trap 'pkill -P $$ 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
  start_desktop
}

# Starts Xvfb and openbox, and exports DISPLAY.
start_desktop() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$work/display")"
  export XDG_RUNTIME_DIR="$work"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
  # openbox announces itself before it has finished starting; a window mapped in that moment
  # can stay hidden, so give it a moment more.
  sleep 1
}

# start_window DIRECTORY [COMMAND PREFIX...]: starts quillomat there and waits for its window;
# sets window, pid, and X and Y, where the window's inside is on the screen.
start_window() {
  local directory=$1 launcher
  shift
  for _ in 1 2; do
    (cd "$directory" && exec "$@" "$quillomat" 2>>"$work/app.log") &
    launcher=$!
    window=$(timeout 15 xdotool search --sync --onlyvisible --name '^quillomat$' | head -n 1) || true
    [ -n "$window" ] && break
    # Should the window still get lost on a loaded machine: say so and start again.
    echo "  (no window after 15 s, starting again)"
    pkill -KILL -P "$launcher" || true
    kill -KILL "$launcher" 2>/dev/null || true
  done
  pid=$(xdotool getwindowpid "$window")
  timeout 5 xdotool windowactivate --sync "$window" || xdotool windowfocus "$window"
  X=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print $4}')
  Y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ {print $4}')
}
