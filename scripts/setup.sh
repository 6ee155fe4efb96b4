#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
# Only what is missing is installed; as root through apt-get, else through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  qt6-base-dev libgl-dev
  python3 openssl sox
  libssl-dev curl iproute2
  swaks msmtp fetchmail
  libhamlib-utils
  clang libclang-rt-14-dev clang-format clang-tidy
  lintian man-db logrotate
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
