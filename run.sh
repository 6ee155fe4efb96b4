#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the station and starts it in the
# folder "station/" (its database, logs and command files live there).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_TESTS=OFF -DSTATION_BENCH=OFF
cmake --build build -j "$(nproc)"
mkdir -p station
# The help topics (HELP <command>) and the operator's guide (Help > Help)
# live beside the station's files.
cp -f docs/help/*.txt docs/operator-guide.md station/
cd station
# The window needs a display; without one the same station runs headless.
if [ -x ../build/src/ui/hfstation ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec ../build/src/ui/hfstation "$@"
else
  exec ../build/hfstation-headless "$@"
fi
