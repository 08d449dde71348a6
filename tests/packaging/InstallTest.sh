#!/usr/bin/env bash
# The installed layout and the Debian package: every file where the installed program looks for
# it, a valid menu entry, a readable manual, derived dependencies, and a command-line tool that
# runs from the unpacked package.
# Usage: InstallTest.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for file in bin/lazarine-cli share/tarnwick-lazarine/English.ini \
    share/tarnwick-lazarine/Lazarine.html share/tarnwick-lazarine/Lazarine.intl.html \
    share/tarnwick-lazarine/images/TForm2aFAT-browse.png \
    share/applications/tarnwick-lazarine.desktop \
    share/icons/hicolor/scalable/apps/tarnwick-lazarine.svg share/man/man1/lazarine-cli.1; do
    [ -f "$root/$file" ] || { echo "not installed: $file"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/share/applications/tarnwick-lazarine.desktop"
fi
lexgrog "$root/share/man/man1/lazarine-cli.1" | grep -q "lazarine-cli"
# Every picture the help pages name is installed beside them.
for page in "$root"/share/tarnwick-lazarine/*.html; do
    for picture in $(grep -o 'src="[^"]*"' "$page" | sed 's/^src="//; s/"$//'); do
        [ -f "$root/share/tarnwick-lazarine/$picture" ] || { echo "$page: $picture missing"; exit 1; }
    done
done
"$root/bin/lazarine-cli" --help | grep -q "^usage: lazarine-cli"

# The package: dependencies derived from the binaries, and a tool that runs from it.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libc6; do
    echo "$depends" | grep -q "$needed" || { echo "Depends lacks $needed: $depends"; exit 1; }
done
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/lazarine-cli" --help >/dev/null
if strings "$work/unpacked/usr/bin/lazarine-cli" | grep -q "$(cd "$build" && pwd)"; then
    echo "the package holds a path of the build tree"
    exit 1
fi
echo "install and package: ok"
