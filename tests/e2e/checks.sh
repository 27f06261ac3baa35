# Sourced by the end-to-end scripts: named checks, counted, and the closing line that says
# how many passed and failed.
failures=0
passes=0
check() { # name, then a command that must succeed
  local name=$1
  shift
  if "$@"; then passes=$((passes + 1)); echo "ok: $name"; else failures=$((failures + 1)); echo "FAILED: $name"; fi
}
