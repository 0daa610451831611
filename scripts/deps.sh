#!/usr/bin/env bash
# Installs the Debian 12 packages that Velmora needs and that are missing.
#   scripts/deps.sh         what building and running needs
#   scripts/deps.sh --test  also what the tests need
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libzstd-dev zlib1g-dev libxxhash-dev libimage-exiftool-perl fonts-liberation)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang libclang-rt-14-dev clang-format xvfb xdotool x11-utils imagemagick
             exfatprogs exfat-fuse appstream desktop-file-utils liblz4-dev libxcb1-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ "$(id -u)" -ne 0 ]] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
