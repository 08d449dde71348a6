#!/usr/bin/env bash
# The installed layout and the Debian package: every file where the installed program looks for
# it, a valid menu entry and software-centre entry, readable manuals, derived dependencies, a
# command-line tool that runs from the unpacked package, and a package lintian finds no error in.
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
    share/icons/hicolor/scalable/apps/tarnwick-lazarine.svg \
    share/man/man1/lazarine.1.gz share/man/man1/lazarine-cli.1.gz \
    share/doc/tarnwick-lazarine/copyright share/doc/tarnwick-lazarine/changelog.gz \
    share/metainfo/example.tarnwick.lazarine.metainfo.xml; do
    [ -f "$root/$file" ] || { echo "not installed: $file"; exit 1; }
done
entry="$root/share/applications/tarnwick-lazarine.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry"
fi
# The dock ties the window to the entry through the window class the program sets.
grep -qx "StartupWMClass=lazarine" "$entry" || { echo "menu entry lacks StartupWMClass"; exit 1; }
for language in de fr es it; do
    for key in GenericName Comment; do
        grep -q "^$key\[$language\]=" "$entry" || { echo "menu entry lacks $key[$language]"; exit 1; }
    done
done
appstreamcli validate --no-net "$root/share/metainfo/example.tarnwick.lazarine.metainfo.xml" >/dev/null
for page in lazarine lazarine-cli; do
    lexgrog "$root/share/man/man1/$page.1.gz" | grep -q "$page - " || { echo "man page $page unreadable"; exit 1; }
done
# The changelog names the version being packaged.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION *\(.*\))/\1/p' "$build/CPackConfig.cmake" | tr -d '"')
zcat "$root/share/doc/tarnwick-lazarine/changelog.gz" | head -n1 | grep -q "^tarnwick-lazarine ($version)" ||
    { echo "changelog does not start with version $version"; exit 1; }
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
for needed in libqt6core6 libqt6gui6 libqt6widgets6 libc6 xdg-utils; do
    echo "$depends" | grep -q "$needed" || { echo "Depends lacks $needed: $depends"; exit 1; }
done
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/lazarine-cli" --help >/dev/null
if strings "$work/unpacked/usr/bin/lazarine-cli" | grep -q "$(cd "$build" && pwd)"; then
    echo "the package holds a path of the build tree"
    exit 1
fi
# Debian's own checks of the package: any error fails (warnings are shown).
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "install and package: ok"
