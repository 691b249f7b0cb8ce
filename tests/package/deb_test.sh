#!/usr/bin/env bash
# cpack -G DEB into a temporary folder: the package's name, computed dependencies and
# contents, lintian without errors (and, for a hardened build, without a hardening tag even
# at its most pedantic), and the programs extracted from it (dpkg -x, never installed on this
# machine) start and tell their version.
# Usage: deb_test.sh BUILD_DIR APP_ID VERSION hardened|not-hardened
set -euo pipefail
source "$(dirname "$0")/package_test_common.sh" "${@:1:3}"
hardening=$4

arch=$(dpkg --print-architecture)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/lumbrisca_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

[ "$(dpkg-deb -f "$deb" Package)" = lumbrisca ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ "$depends" == *"$lib ("* ]] || fail "Depends lacks $lib: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for wanted in qt6-wayland qt6-image-formats-plugins qt6-translations-l10n; do
  [[ ", $recommends," == *", $wanted,"* ]] || fail "Recommends lacks $wanted: $recommends"
done
found=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
diff <(installed_files) <(echo "$found") >&2 || fail "package contents differ (< expected, > found)"

# Without --pedantic and --display-info lintian keeps quiet about some hardening tags
# (hardening-no-fortify-functions is only information).
lintian_out=$(lintian --pedantic --display-info "$deb" 2>&1) || true
echo "lintian: ${lintian_out:-no remarks}"
if grep -q '^E: ' <<<"$lintian_out"; then
  fail "lintian reports errors"
fi
if [ "$hardening" = hardened ]; then
  if grep -q '^[A-Z]: [^ ]*: hardening-' <<<"$lintian_out"; then
    fail "lintian finds the programs not hardened"
  fi
else
  echo "hardening not checked: this build is not hardened"
fi

dpkg -x "$deb" "$work/root"
for program in lumbrisca lumbrisca-replay; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
          "$work/root/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version says \"$out\""
done
echo "package $(basename "$deb") checked"
