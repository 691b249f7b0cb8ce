#!/usr/bin/env bash
# Installs the Debian packages a build needs, and only those that are missing.
# Usage: scripts/install-deps.sh run|test
set -euo pipefail

# dpkg-dev and file: cpack works out the package's dependencies with dpkg-shlibdeps and file.
# qt6-tools-dev and qt6-l10n-tools build the translations; qt6-translations-l10n holds Qt's own.
run_packages=(cmake g++ make qt6-base-dev libpng-dev zlib1g-dev libwebp-dev pkg-config libexiv2-dev
              qt6-image-formats-plugins libtiff-dev dpkg-dev file qt6-wayland
              liblcms2-dev libxcb1-dev
              qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
              libjpeg62-turbo-dev)
test_packages=("${run_packages[@]}" libgtest-dev libbenchmark-dev
               xvfb xdotool x11-apps x11-utils imagemagick openbox wmctrl libxfixes-dev
               libxtst-dev
               acl attr libtiff-tools webp pngcheck
               libimage-exiftool-perl liblcms2-utils libjpeg-turbo-progs
               sway grim wtype
               dbus at-spi2-core libatspi2.0-dev pkg-config
               desktop-file-utils appstream man-db lintian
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
# Another package manager at work (an unattended upgrade, a software centre) holds apt's
# locks for a while: wait for it, up to ten minutes, instead of failing at once. apt-get
# install waits for dpkg's lock itself; apt-get update does not wait for the package lists'
# lock (apt 2.6), so it is tried again while that lock is what stops it.
lock_wait=600
for ((waited = 0; ; waited += 5)); do
  status=0
  out=$("${as_root[@]}" env LC_ALL=C apt-get update -qq 2>&1) || status=$?
  if [ $status -ne 0 ] && [ $waited -lt $lock_wait ] &&
     grep -q '^E: Could not get lock /var/lib/apt/lists/lock' <<<"$out"; then
    [ $waited -eq 0 ] && echo "Waiting for another package manager to release the package lists..."
    sleep 5
    continue
  fi
  [ -z "$out" ] || echo "$out" >&2
  [ $status -eq 0 ] || exit $status
  break
done
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait \
  install -y -qq --no-install-recommends "${missing[@]}"
