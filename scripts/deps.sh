#!/usr/bin/env bash
# Installs the Debian packages Veltra builds and tests with, when any is missing.
# As root it runs apt-get; otherwise it names the packages to install and fails.
set -euo pipefail

packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libsdl2-dev nlohmann-json3-dev libassimp-dev assimp-testmodels xvfb xdotool x11-utils x11-apps
          imagemagick xfonts-base python3 openmpi-bin libopenmpi-dev openssh-client openssh-server gdb)
if [[ "${VELTRA_DEPS_EXTRA:-}" != "" ]]; then
  read -r -a extra <<<"$VELTRA_DEPS_EXTRA"
  packages+=("${extra[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "veltra: missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
