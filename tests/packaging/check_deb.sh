#!/bin/sh
# check_deb.sh BUILD_DIR SCRATCH KVNISP_SIM
# Builds the Debian package of the build tree with cpack, checks what it
# carries, runs lintian (no errors allowed), unpacks it into a scratch
# folder and flashes an emulated product with the unpacked kvnisp and its
# unpacked library.
set -eu
build=$1 scratch=$2 sim=$3
rm -rf "$scratch"
mkdir -p "$scratch/root"
fail() { echo "check_deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb made"
echo "package: $deb"
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

for file in usr/bin/kvnisp "usr/lib/$multiarch/libKvnHidLib.so.1" usr/include/kvn_isp.h \
            usr/share/man/man1/kvnisp.1.gz \
            usr/share/bash-completion/completions/kvnisp usr/share/doc/kvnisp/copyright \
            usr/share/doc/kvnisp/changelog.gz usr/share/doc/kvnisp/60-kvnisp-plugdev.rules; do
  [ -e "$root/$file" ] || fail "not in the package: $file"
done
if [ -e "$build/bin/KavrinUpgradeTool" ]; then
  for file in usr/bin/KavrinUpgradeTool "usr/lib/$multiarch/kavrin-upgrade-tool/libKvnHidLib.so" \
              usr/share/applications/kavrin-upgrade-tool.desktop usr/share/man/man1/KavrinUpgradeTool.1.gz \
              usr/share/icons/hicolor/256x256/apps/kavrin-upgrade-tool.png; do
    [ -e "$root/$file" ] || fail "not in the package: $file"
  done
fi
# udev's own rules folder: /lib/udev on Debian 12, /usr/lib/udev later.
[ -e "$root/lib/udev/rules.d/60-kvnisp.rules" ] || [ -e "$root/usr/lib/udev/rules.d/60-kvnisp.rules" ] ||
  fail "not in the package: the udev rules"
[ ! -e "$root/usr/bin/kvnisp-sim" ] || fail "the emulator does not belong in the package"
dpkg-deb -f "$deb" Depends | grep -q libudev1 || fail "Depends lacks libudev1"

if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  cat "$scratch/lintian.log"
  if grep -q '^E: ' "$scratch/lintian.log"; then fail "lintian reports errors"; fi
else
  fail "lintian is not installed (scripts/setup installs it)"
fi

# The unpacked kvnisp, with the unpacked library, against an emulated product.
printf ':10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n' >"$scratch/fw.hex"
LD_LIBRARY_PATH="$root/usr/lib/$multiarch"
export LD_LIBRARY_PATH
version=$("$sim" --device vid=0x1209,pid=0x0047,model=echo -- "$root/usr/bin/kvnisp" --version)
echo "$version"
echo "$version" | grep -q "$root/usr/lib/$multiarch/libKvnHidLib.so" || fail "the unpacked kvnisp did not load the unpacked library"
"$sim" --device vid=0x1209,pid=0x0047,report=64,model=product,chip=Tolv-05,serial=PKG-1 \
  -- "$root/usr/bin/kvnisp" flash --chip Tolv-05 --device PKG-1 "$scratch/fw.hex" || fail "flashing with the unpacked kvnisp failed"
rm -rf "$scratch"
echo "check_deb: ok"
