#!/usr/bin/env bash
# Installs the system packages, builds the release plug-in with its artwork and
# puts the bundle where Linux VST3 hosts look for it (~/.vst3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-packages.sh"
cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DOMBRIN_BUILD_TESTS=OFF -DOMBRIN_BUILD_BENCH=OFF
cmake --build "$root/build-release" --target KorvaneOmbrin_VST3 -j "$(nproc)"
# Under sudo, install for the user who asked, not for root.
target_home="$HOME"
if [ -n "${SUDO_USER:-}" ]; then target_home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"; fi
dest="$target_home/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Korvane Ombrin.vst3"
cp -R "$root/build-release/KorvaneOmbrin_artefacts/Release/VST3/Korvane Ombrin.vst3" "$dest/"
if [ -n "${SUDO_USER:-}" ]; then chown -R "$SUDO_USER": "$dest"; fi
echo "Installed $dest/Korvane Ombrin.vst3"
