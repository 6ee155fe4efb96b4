#!/usr/bin/env bash
# Builds the Debian package from a fresh build folder (Release, only the
# packaged programs), checks it with lintian (no error and no warning
# allowed), installs it, runs the installed headless station's --help and
# its manual page, checks that the service is installed disabled and that
# logrotate takes the log file, and removes the package again.
#   scripts/package_check.sh [build folder]   (default build-package; jobs=N)
# Needs root (or sudo) to install.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
jobs=${jobs:-$(nproc)}
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi

rm -rf "$dir"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTATION_WERROR=ON -DSTATION_TESTS=OFF \
  -DSTATION_BENCH=OFF
cmake --build "$dir" -j "$jobs"
(cd "$dir" && cpack -G DEB)
deb=$(ls "$dir"/hfstation_*.deb)

# Lintian at warning level: every E: and W: line counts.
report=$(lintian --display-level '>=warning' "$deb" 2>&1 | grep -v 'running with root privileges' || true)
findings=$(printf '%s\n' "$report" | grep -c '^[EW]: ' || true)
if [ "$findings" -ne 0 ]; then
  printf '%s\n' "$report"
  echo "package check: lintian reports $findings error(s) and warning(s)"
  exit 1
fi
echo "package check: lintian reports no errors and no warnings"

# Installs through apt-get, so that Depends is resolved as a user's install is.
pkg_path=$(realpath "$deb")
remove() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hfstation > /dev/null || true; }
trap remove EXIT
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg_path" > /dev/null

fail() { echo "package check: $*"; exit 1; }
help=$(/usr/bin/hfstation-headless --help) || fail "hfstation-headless --help failed"
printf '%s\n' "$help" | grep -q '^Usage: hfstation-headless' || fail "no usage line in --help: $help"
for page in hfstation hfstation-headless hfstation-launch chansim; do
  [ -f "/usr/share/man/man1/$page.1.gz" ] || fail "manual page $page.1.gz not installed"
done
page=$(MANPAGER=cat MANWIDTH=80 man hfstation-headless 2> /dev/null) || fail "man hfstation-headless failed"
printf '%s\n' "$page" | grep -q 'hfstation-headless - HF radio station controller' ||
  fail "man hfstation-headless shows no NAME line"
[ -f /lib/systemd/system/hfstation.service ] || fail "the systemd unit is not installed"
if ls /etc/systemd/system/*.wants/hfstation.service > /dev/null 2>&1; then
  fail "the systemd unit was enabled by the install"
fi
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify /lib/systemd/system/hfstation.service || fail "systemd-analyze rejects the unit"
fi

# The installed logrotate file, pointed at a scratch station folder: a log
# still open for appending is copied and truncated, and the station's next
# line lands at the start of the truncated file.
if command -v logrotate > /dev/null; then
  scratch=$(mktemp -d)
  mkdir -p "$scratch/owlog" "$scratch/dalog"
  sed "s|/var/lib/hfstation|$scratch|g" /etc/logrotate.d/hfstation > "$scratch/logrotate.conf"
  exec 3>> "$scratch/owlog/12242026.ow"
  printf 'first line\n' >&3
  logrotate -f -s "$scratch/state" "$scratch/logrotate.conf" || fail "logrotate refuses the file"
  printf 'after rotation\n' >&3
  exec 3>&-
  grep -qx 'first line' "$scratch/owlog/12242026.ow.1" || fail "logrotate kept no copy of the log"
  [ "$(cat "$scratch/owlog/12242026.ow")" = "after rotation" ] || fail "the open log was not truncated in place"
  rm -rf "$scratch"
fi

remove
trap - EXIT
[ ! -e /usr/bin/hfstation-headless ] || fail "hfstation-headless is still there after removal"
echo "package check: $(basename "$deb") builds, installs, runs --help and man, and removes"
