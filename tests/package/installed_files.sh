# Sourced by the package tests: the files an installation under /usr holds, one a line,
# sorted, for the desktop id in $app_id.
installed_files() {
  local size
  {
    echo "usr/bin/lumbrisca"
    echo "usr/bin/lumbrisca-replay"
    echo "usr/share/applications/$app_id.desktop"
    echo "usr/share/doc/lumbrisca/changelog.gz"
    echo "usr/share/doc/lumbrisca/copyright"
    for size in 16 24 32 48 64 128 256; do
      echo "usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
    echo "usr/share/man/man1/lumbrisca-replay.1.gz"
    echo "usr/share/man/man1/lumbrisca.1.gz"
    echo "usr/share/metainfo/$app_id.metainfo.xml"
  } | LC_ALL=C sort
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
