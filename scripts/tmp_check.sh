#!/usr/bin/env bash
# Runs a command with a private, empty /tmp and fails when the command
# fails or leaves anything in it: the tests keep their scratch in a folder
# of their own and remove it (tests/support/scratch.h), and this catches
# what writes to /tmp by name as well as through TMPDIR.
# Usage: scripts/tmp_check.sh COMMAND [ARG...]
# The private /tmp is a fresh tmpfs in a mount namespace of the command's
# own (unshare -m, as root; elsewhere unshare -rm, a user namespace of its
# own). Where neither is allowed the command runs with TMPDIR on a fresh
# folder instead, and what is written to /tmp by name goes unseen (said so).
set -uo pipefail
[ "$#" -gt 0 ] || { echo "usage: scripts/tmp_check.sh COMMAND [ARG...]" >&2; exit 2; }

# Inside the namespace: mount the tmpfs, run, then list what is left.
inner='mount -t tmpfs -o mode=1777,size=4g tmpfs /tmp || exit 125
"$@"; rc=$?
left=$(find /tmp -mindepth 1 -maxdepth 1 | sort)
if [ -n "$left" ]; then
  echo "tmp check: left in /tmp:"; printf "%s\n" "$left" | head -n 50
  find /tmp -mindepth 1 | wc -l | sed "s/^/tmp check: entries in all: /"
  [ "$rc" != 0 ] || rc=1
fi
exit $rc'

for how in "-m" "-rm"; do
  if unshare $how true 2> /dev/null && unshare $how sh -c 'mount -t tmpfs tmpfs /tmp' 2> /dev/null; then
    exec unshare $how bash -c "$inner" bash "$@"
  fi
done

echo "tmp check: no private /tmp here (unshare refused); TMPDIR on a fresh folder, /tmp by name unchecked" >&2
dir=$(mktemp -d) || exit 2
TMPDIR=$dir "$@"
rc=$?
left=$(find "$dir" -mindepth 1 -maxdepth 1 | sort)
if [ -n "$left" ]; then
  echo "tmp check: left in TMPDIR:"; printf "%s\n" "$left" | head -n 50
  [ "$rc" != 0 ] || rc=1
fi
rm -rf "$dir"
exit $rc
