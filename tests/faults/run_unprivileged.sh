#!/usr/bin/env bash
# Runs a test program as an ordinary user would meet the file system: as root, it mounts a
# small tmpfs for the full-disk case and drops to user and group 65534 (root ignores file
# modes); otherwise it runs the program as it is. Usage: run_unprivileged.sh PROGRAM [ARG...]
set -euo pipefail
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  exec "$program" "$@"
fi
work=$(mktemp -d)
cleanup() {
  mountpoint -q "$work/full" 2>/dev/null && umount "$work/full"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
# A copy the unprivileged user can reach wherever the build tree lives.
cp "$program" "$work/program"
mkdir "$work/full" "$work/runtime"
if mount -t tmpfs -o size=64k,mode=0755 tmpfs "$work/full" 2>/dev/null; then
  chown 65534:65534 "$work/full"
  export QUILLOMAT_FULL_FS="$work/full"
else
  echo "run_unprivileged: cannot mount a tmpfs here; the full-disk case will be skipped"
fi
chown 65534:65534 "$work/runtime"
chmod 700 "$work/runtime"
set +e
XDG_RUNTIME_DIR="$work/runtime" HOME="$work/runtime" \
  setpriv --reuid=65534 --regid=65534 --clear-groups -- "$work/program" "$@"
status=$?
set -e
exit "$status"
