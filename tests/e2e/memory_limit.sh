#!/usr/bin/env bash
# A journal bigger than the memory the program may use: 1.6 GB under a 1 GiB memory limit
# (a memory cgroup). The real program views it, loads it to the end, goes to its last line and
# copies it, without being killed. Usage: memory_limit.sh QUILLOMAT
set -euo pipefail
quillomat=$(realpath "$1")
work=$(mktemp -d)
group=
cleanup() {
  pkill -P $$ 2>/dev/null || true
  if [ -n "$group" ]; then
    for _ in $(seq 50); do [ -s "$group/cgroup.procs" ] || break; sleep 0.1; done
    rmdir "$group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A memory cgroup of our own: version 2 where it is delegated, else version 1.
if [ -w /sys/fs/cgroup/cgroup.subtree_control ] && grep -qw memory /sys/fs/cgroup/cgroup.controllers; then
  group=/sys/fs/cgroup/quillomat-test-$$
  mkdir "$group"
  echo $((1024 * 1024 * 1024)) >"$group/memory.max"
  echo 0 >"$group/memory.swap.max" 2>/dev/null || true
elif [ -w /sys/fs/cgroup/memory ]; then
  group=/sys/fs/cgroup/memory/quillomat-test-$$
  mkdir "$group"
  echo $((1024 * 1024 * 1024)) >"$group/memory.limit_in_bytes"
else
  echo "memory_limit: no memory cgroup can be made here; nothing to check"
  echo "memory_limit: 0 passed, 0 failed"
  exit 0
fi

. "$(dirname "$0")/desktop.sh"
start_desktop

# 1.6 GB of typical entries, and a last one to find.
yes '2012-6-15(friday)9:5  a note of a typical length, written on an ordinary day' |
  sed 's/$/\r/' | head -c 1717986816 >"$work/MyNotes.txt" || true
printf '2012-6-15(friday)9:5  the last entry\r\n' >>"$work/MyNotes.txt"

# The program runs in the group from its start.
start_window "$work" sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$group"

xdotool mousemove --sync $((X + 188)) $((Y + 251)) click 1
sleep 0.5
xdotool mousemove --sync $((X + 100)) $((Y + 100)) click 1
# Until the load is done, Ctrl+End reaches the end of what has been read so far.
copied=
for _ in $(seq "${TRIES:-120}"); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || break
  xdotool key ctrl+End Up Home shift+End ctrl+c
  copied=$(xclip -o -selection clipboard 2>/dev/null || true)
  [ "$copied" = "2012-6-15(friday)9:5  the last entry" ] && break
done
import -window root "${SCREENSHOT:-/dev/null}" 2>/dev/null || true
failures=0
if kill -0 "$pid" 2>/dev/null; then echo "ok: alive under the limit"; else echo "FAILED: killed under the limit"; failures=$((failures + 1)); fi
if [ "$copied" = "2012-6-15(friday)9:5  the last entry" ]; then
  echo "ok: the last line of 1.6 GB reached and copied"
else
  echo "FAILED: the last line was not reached (copied '$copied')"
  failures=$((failures + 1))
fi
for file in memory.peak memory.max_usage_in_bytes; do
  [ -r "$group/$file" ] && echo "memory_limit: the group's peak was $(($(cat "$group/$file") / 1048576)) MiB (page cache included)"
done
kill "$pid" 2>/dev/null || true
echo "memory_limit: $((2 - failures)) passed, $failures failed"
test "$failures" -eq 0
