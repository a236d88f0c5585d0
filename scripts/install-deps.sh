#!/usr/bin/env bash
# Installs the Debian packages quintavel needs to build, test and run.
# Quick when everything is already there: it only asks dpkg.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libasound2-dev
  libgtk-3-dev fonts-liberation2 xvfb xauth xdotool x11-xkb-utils imagemagick libgl1-mesa-dri
  libfreetype-dev fonts-dejavu-core libpng-dev
  desktop-file-utils
)
# `--fuzz`: also what the fuzz programs need (clang with libFuzzer and the
# sanitizer runtimes); `make fuzz` and the short fuzz runs of `make test` ask
# for it.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
