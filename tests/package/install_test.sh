#!/usr/bin/env bash
# cmake --install into a temporary root: exactly the expected files, a desktop entry and
# AppStream metadata that the desktop's own validators pass, names that agree with each
# other, and manual pages that man formats without a warning.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION
set -euo pipefail
source "$(dirname "$0")/package_test_common.sh" "$@"
root=$work

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
found=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
diff <(installed_files) <(echo "$found") >&2 || fail "installed files differ (< expected, > found)"

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
# desktop-file-validate fails only on errors; a warning or hint is a fault here too.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
appstreamcli validate --no-net "$metainfo" >&2 || fail "appstreamcli validate failed"

grep -qx "Exec=lumbrisca %f" "$desktop" || fail "the desktop entry does not start lumbrisca on a file"
grep -q "^MimeType=.*image/png;.*image/jpeg;" "$desktop" ||
  fail "the desktop entry declares no image types for Open with"
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metainfo"
grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "no licence in the metainfo"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "no screenshot in the metainfo"
grep -q "Copyright (c) 2026 The Lumbrisca developers" "$root/usr/share/doc/lumbrisca/copyright" ||
  fail "the copyright file is not the licence"

for page in lumbrisca lumbrisca-replay; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  LC_ALL=C.UTF-8 man -l "$file" 2>/dev/null | grep -q "lumbrisca $version" ||
    fail "man $page does not name version $version"
done
echo "installed and validated: $(echo "$found" | wc -l) files"
