#!/usr/bin/env bash
# Builds the Debian package from a fresh build folder (Release, only the
# packaged programs), checks it with lintian (no error and no warning
# allowed), installs it, runs the installed headless station's --help and
# its manual page, checks that the service is installed disabled and that
# logrotate takes the log file, checks the maintainer scripts' life cycle
# of the service and removes and purges the package again: where systemd
# runs, the unit is started, and must be stopped by the removal and leave
# no enable link after the purge; elsewhere (a container) the installed
# scripts run with stand-ins for systemctl and deb-systemd-helper that
# record what they are asked, in a mount namespace where /run says that
# systemd runs, and the real purge must take the enable link an offline
# `systemctl enable` made and the station folder.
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
remove() {
  if dpkg -s hfstation > /dev/null 2>&1; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hfstation > /dev/null || true
  fi
}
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

# The maintainer scripts: in the control archive and installed.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
for script in postinst prerm postrm; do
  grep -qx "./$script" <<< "$control" || fail "no $script in the package"
  [ -x "/var/lib/dpkg/info/hfstation.$script" ] || fail "$script not installed"
done
unit=hfstation.service
wants=/etc/systemd/system/multi-user.target.wants/$unit
state_record=/var/lib/systemd/deb-systemd-helper-enabled/$unit.dsh-also
if [ "$(ps -p 1 -o comm= 2> /dev/null)" = systemd ] && [ -d /run/systemd/system ]; then
  # Started and enabled as an operator does; the removal stops it, the
  # purge takes its links and its folder.
  $sudo systemctl enable --now "$unit" || fail "the unit does not start"
  for _ in $(seq 50); do systemctl is-active --quiet "$unit" && break; sleep 0.2; done
  systemctl is-active --quiet "$unit" || fail "the unit is not running after its start"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hfstation > /dev/null
  ! systemctl is-active --quiet "$unit" || fail "the unit still runs after the package's removal"
  [ "$(systemctl show -p MainPID --value "$unit" 2> /dev/null || echo 0)" = 0 ] ||
    fail "the station still runs after the package's removal"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hfstation > /dev/null
  [ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "the enable link is left after the purge"
  [ ! -e /var/lib/hfstation ] && [ ! -e /var/lib/private/hfstation ] || fail "the station folder is left after the purge"
  echo "package check: the service starts, stops with the removal and leaves nothing after the purge"
else
  # No systemd here: the scripts run with stand-ins that record each call
  # (deb-systemd-helper's questions answered as the case asks), where /run
  # and /var/lib are scratch, so that nothing of the machine's is touched.
  scripts=$(mktemp -d)
  trap 'rm -rf "$scripts"; remove' EXIT
  for script in postinst prerm postrm; do cp "/var/lib/dpkg/info/hfstation.$script" "$scripts/$script"; done
  mkdir "$scripts/bin"
  for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
    cat > "$scripts/bin/$tool" << 'STUB'
#!/bin/sh
echo "$(basename "$0") $*" >> "$CALLS"
case "$*" in
  *debian-installed*) exit "${INSTALLED:-1}" ;;
  *was-enabled*) exit "${ENABLED:-1}" ;;
esac
exit 0
STUB
    chmod 755 "$scripts/bin/$tool"
  done
  # One step of the life cycle: the script's call, the calls expected.
  cat > "$scripts/step.sh" << 'STEP'
#!/bin/sh
expected=$1
shift
: > "$CALLS"
"$@" || { echo "package check: '$*' failed"; exit 1; }
if [ "$(cat "$CALLS")" != "$(printf "$expected")" ]; then
  echo "package check: '$*' calls"
  sed 's/^/  /' "$CALLS"
  echo "where these are expected:"
  printf "$expected\n" | sed 's/^/  /'
  exit 1
fi
STEP
  cat > "$scripts/cycle.sh" << 'CYCLE'
#!/bin/sh
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/system
mount -t tmpfs tmpfs /var/lib
mkdir -p /var/lib/private/hfstation/owlog
echo "a day's log" > /var/lib/private/hfstation/owlog/12242026.ow
ln -s private/hfstation /var/lib/hfstation
export PATH="$S/bin:$PATH" CALLS="$S/calls"
step() { sh "$S/step.sh" "$@"; }
u=hfstation.service
# A first installation: not enabled, not started; the links are recorded.
step "deb-systemd-helper debian-installed $u\ndeb-systemd-helper update-state $u\nsystemctl --system daemon-reload" \
  env INSTALLED=1 "$S/postinst" configure ""
# An upgrade of a unit the operator enabled: its links are kept, the
# running station restarts.
step "deb-systemd-helper debian-installed $u\ndeb-systemd-helper --quiet was-enabled $u\ndeb-systemd-helper enable $u\ndeb-systemd-helper update-state $u\nsystemctl --system daemon-reload\ndeb-systemd-invoke try-restart $u" \
  env INSTALLED=0 ENABLED=0 "$S/postinst" configure 1.0.0
# Not enabled before the upgrade: it stays so.
step "deb-systemd-helper debian-installed $u\ndeb-systemd-helper --quiet was-enabled $u\ndeb-systemd-helper update-state $u\nsystemctl --system daemon-reload\ndeb-systemd-invoke try-restart $u" \
  env INSTALLED=0 ENABLED=1 "$S/postinst" configure 1.0.0
# An upgrade leaves the station running; a removal stops it.
step "" "$S/prerm" upgrade 1.0.1
step "deb-systemd-invoke stop $u" "$S/prerm" remove
step "systemctl --system daemon-reload" "$S/postrm" remove
[ -f /var/lib/private/hfstation/owlog/12242026.ow ] || { echo "package check: the removal took the station folder"; exit 1; }
# The purge takes the links and their record, and the station folder.
step "deb-systemd-helper purge $u" "$S/postrm" purge
if [ -e /var/lib/private/hfstation ] || [ -L /var/lib/hfstation ] || [ -e /var/lib/hfstation ]; then
  echo "package check: the purge left the station folder"; exit 1
fi
# Without systemd running, neither a stop nor a reload is asked for.
umount /run
step "" "$S/prerm" remove
step "" "$S/postrm" remove
CYCLE
  if $sudo unshare -m true 2> /dev/null; then
    $sudo unshare -m env S="$scripts" sh "$scripts/cycle.sh" || fail "the maintainer scripts' life cycle is wrong"
  else
    echo "package check: no mount namespace here (unshare -m refused): the scripts' recorded calls not checked"
  fi
  rm -rf "$scripts"
  trap remove EXIT
  # And for real, without systemd: an offline enable, the removal, then
  # the purge takes the enable link, its record and the station folder.
  $sudo systemctl enable "$unit" > /dev/null 2>&1 || $sudo deb-systemd-helper enable "$unit"
  [ -L "$wants" ] || fail "no enable link after enabling the unit"
  $sudo mkdir -p /var/lib/private/hfstation && $sudo ln -sfn private/hfstation /var/lib/hfstation
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq hfstation > /dev/null
  [ -L "$wants" ] || fail "the removal took the operator's enable link (kept until the purge)"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq hfstation > /dev/null
  [ ! -L "$wants" ] || fail "the enable link is left after the purge"
  [ ! -e "$state_record" ] || fail "deb-systemd-helper's record of the links is left after the purge"
  [ ! -e /var/lib/private/hfstation ] && [ ! -L /var/lib/hfstation ] || fail "the station folder is left after the purge"
  echo "package check: the maintainer scripts stop, reload and purge as they say (no systemd here: recorded calls)"
fi

remove
trap - EXIT
[ ! -e /usr/bin/hfstation-headless ] || fail "hfstation-headless is still there after removal"
echo "package check: $(basename "$deb") builds, installs, runs --help and man, and removes"
