#!/usr/bin/env bash
# Start-up to first window on screen, Quillomat beside two desktop editors from Debian, each
# started the same way in a fresh Xvfb, ten times; prints the medians and the ratios.
# Usage: bench/startup.sh BUILD_DIR   (needs: apt-get install featherpad mousepad)
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work" HOME="$work"
cd "$work"
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
declare -A result
for program in "$build/quillomat" featherpad mousepad; do
  command -v "$program" >/dev/null || { echo "missing: $program"; continue; }
  "$build/bench/startup_timer" "$program" >/dev/null 2>&1 # warm the page cache
  result[$program]=$(for _ in $(seq 10); do "$build/bench/startup_timer" "$program" 2>/dev/null; done | median)
  printf '%-12s %8.1f ms\n' "$(basename "$program")" "${result[$program]}"
done
for other in featherpad mousepad; do
  [ -n "${result[$other]:-}" ] && awk -v q="${result[$build/quillomat]}" -v o="${result[$other]}" -v n="$other" \
    'BEGIN {printf "quillomat / %-10s %5.2f\n", n, q / o}'
done
