#!/usr/bin/env bash
# Makes the installer of a built Windows tree and runs the installer's end-to-end
# test program under Wine, in the given prefix, on a virtual screen of its own.
#   installer_e2e.sh BUILD-TREE INSTALLER.exe WINEPREFIX TEST-PROGRAM.exe [ITS ARGUMENTS...]
set -euo pipefail
build=$1 installer=$2 prefix=$3 test=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/make-installer" "$build" "$installer"
VELTRAX_PUBLISHER=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
export VELTRAX_INSTALLER=$installer VELTRAX_PUBLISHER
exec "$root/scripts/on-virtual-screen" 1024x768 "$prefix" "${VELTRAX_WINE_LOADER:-/usr/lib/wine/wine64}" "$test" "${@:5}"
