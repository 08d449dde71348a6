#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-tools-dev-tools libgl-dev
    qt6-qpa-plugins libxkbcommon-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    mtools dosfstools ntfs-3g ntfs-3g-dev libntfs-3g89 sleuthkit exfatprogs exfat-fuse fusefat bindfs
    libudev-dev udev
    libewf-dev libsmraw-dev libvmdk-dev libvhdi-dev libqcow-dev qemu-utils ewf-tools
    fonts-liberation fonts-liberation2 fonts-dejavu-core fonts-dejavu-extra fonts-wqy-microhei
    xvfb xauth shared-mime-info adwaita-icon-theme hicolor-icon-theme
    qt6-translations-l10n python3 time desktop-file-utils xdg-utils
    lintian appstream openbox xdotool x11-apps
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
