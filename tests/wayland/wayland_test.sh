#!/usr/bin/env bash
# Quillomat on Wayland with no X server anywhere: a headless weston (no Xwayland) in a private
# runtime directory. The real program must start on Wayland itself, the way a Wayland desktop
# session starts it, and show its window; the window test then types, saves and closes
# through Qt's window-system input on the same compositor.
# Usage: wayland_test.sh TEST_WAYLAND QUILLOMAT
set -euo pipefail
test_wayland=$(realpath "$1")
quillomat=$(realpath "$2")
work=$(mktemp -d)
chmod 700 "$work"
weston=
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$weston" ] && kill "$weston" 2>/dev/null && wait "$weston" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/../e2e/checks.sh"

unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work
socket="quillomat-test"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --no-config \
  >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 200); do [ -S "$work/$socket" ] && break; sleep 0.05; done
if [ ! -S "$work/$socket" ]; then
  echo "weston did not start:"; sed 's/^/  /' "$work/weston.log"; exit 1
fi
export WAYLAND_DISPLAY=$socket

# The real program, started as a Wayland session starts it: the protocol log shows it
# talking Wayland to weston, naming itself by its desktop entry and drawing its window.
mkdir "$work/notes"
(cd "$work/notes" && exec env XDG_SESSION_TYPE=wayland WAYLAND_DEBUG=client "$quillomat" \
  >"$work/app.out" 2>"$work/app.log") &
app=$!
shown() { # the window got its first configure, acknowledged it and committed a buffer
  grep -q 'xdg_surface@[0-9]*\.ack_configure' "$work/app.log" \
    && grep -A20 'ack_configure' "$work/app.log" | grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' \
    && grep -A40 'ack_configure' "$work/app.log" | grep -q 'wl_surface@[0-9]*\.commit()'
}
for _ in $(seq 200); do shown && break; kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
check "the program runs" kill -0 "$app"
check "it speaks Wayland to weston" grep -q 'wl_registry@[0-9]*\.global' "$work/app.log"
check "it names itself org.example.Quillomat" \
  grep -q 'xdg_toplevel@[0-9]*\.set_app_id("org.example.Quillomat")' "$work/app.log"
check "its window is titled quillomat" grep -q 'xdg_toplevel@[0-9]*\.set_title("quillomat")' "$work/app.log"
check "its window is shown" shown
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=
check "starting touched no journal" test ! -e "$work/notes/MyNotes.txt"

# Qt's Wayland input method support assumes a seat, which a headless weston does not have:
# without QT_IM_MODULE=none the first key a test sends crashes in QWaylandInputDevice.
check "the window on Wayland: type, save, close" \
  env QT_QPA_PLATFORM=wayland QT_IM_MODULE=none "$test_wayland"

echo "wayland: $passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "weston's log:"; sed 's/^/  /' "$work/weston.log"
  echo "the program's log (last lines):"; tail -n 20 "$work/app.log" | sed 's/^/  /'
fi
test "$failures" -eq 0
