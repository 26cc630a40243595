#!/usr/bin/env bash
# Makes the Debian package of a built native tree with CPack and checks it: it holds
# the licence and the changelog where Debian wants them, and lintian finds no error and
# no warning beyond the explained ones (scripts/check-deb).
#   deb_lintian.sh BUILD-TREE
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; echo "deb_lintian: CPack failed"; exit 1; }
deb=$(find "$out" -maxdepth 1 -name '*.deb')
contents=$(dpkg-deb -c "$deb")
for file in copyright changelog.Debian.gz; do
  grep -q " ./usr/share/doc/veltrax/$file\$" <<<"$contents" ||
    { echo "deb_lintian: the package has no /usr/share/doc/veltrax/$file"; exit 1; }
done
"$root/scripts/check-deb" "$deb"
echo "deb_lintian: $(basename "$deb") is lintian clean"
