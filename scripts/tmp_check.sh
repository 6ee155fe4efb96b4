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
# A checkout or build under /tmp stays visible: the top folder under /tmp of
# the working folder and of this script's checkout is bound back into the
# private /tmp (through a handle on the old /tmp taken before the mount) and
# is not counted as left behind; anything else written to /tmp still is.
set -uo pipefail
[ "$#" -gt 0 ] || { echo "usage: scripts/tmp_check.sh COMMAND [ARG...]" >&2; exit 2; }

# Inside the namespace: mount the tmpfs, run, then list what is left.
inner='exec 9< /tmp || exit 125
mount -t tmpfs -o mode=1777,size=4g tmpfs /tmp || exit 125
keep=()
for name in $TMP_CHECK_KEEP; do
  mkdir "/tmp/$name" && mount --no-canonicalize --bind "/proc/self/fd/9/$name" "/tmp/$name" || exit 125
  keep+=(-path "/tmp/$name" -prune -o)
done
exec 9<&-
unset TMP_CHECK_KEEP
"$@"; rc=$?
left=$(find /tmp -mindepth 1 -maxdepth 1 "${keep[@]}" -print | sort)
if [ -n "$left" ]; then
  echo "tmp check: left in /tmp:"; printf "%s\n" "$left" | head -n 50
  find /tmp -mindepth 1 "${keep[@]}" -print | wc -l | sed "s/^/tmp check: entries in all: /"
  [ "$rc" != 0 ] || rc=1
fi
exit $rc'

# The first folder below /tmp of each path that must stay reachable.
top_under_tmp() {
  case "$1" in
    /tmp/?*) local rest=${1#/tmp/}; printf "%s\n" "${rest%%/*}" ;;
  esac
}
here=$(pwd -P)
checkout=$(cd "$(dirname "$0")/.." && pwd -P)
TMP_CHECK_KEEP=$({ top_under_tmp "$here"; top_under_tmp "$checkout"; } | sort -u | tr "\n" " ")
export TMP_CHECK_KEEP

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
