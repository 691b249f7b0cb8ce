# Sourced by the package tests, with their arguments BUILD_DIR APP_ID VERSION: sets $build,
# $app_id and $version, makes the scratch folder $work (removed on exit), and gives the list
# of installed files and a failure exit.
build=$1 app_id=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files an installation under /usr holds, one a line, sorted.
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
