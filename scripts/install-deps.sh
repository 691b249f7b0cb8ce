#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
# Usage: scripts/install-deps.sh run|test
set -euo pipefail

run_packages=(cmake g++ make qt6-base-dev libpng-dev qt6-wayland)
test_packages=("${run_packages[@]}" libgtest-dev libbenchmark-dev
               xvfb xdotool x11-apps x11-utils imagemagick openbox wmctrl libxfixes-dev
               libxtst-dev
               sway grim wtype
               dbus at-spi2-core libatspi2.0-dev pkg-config
               desktop-file-utils appstream man-db lintian dpkg-dev file
               clang-14 libfuzzer-14-dev libclang-rt-14-dev)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages (${missing[*]}) and no sudo to install them; install them as root." >&2
  exit 1
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
