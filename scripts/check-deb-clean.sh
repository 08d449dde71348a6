#!/bin/bash
# Checks a built .deb with lintian (no error) and its AppStream metainfo with
# appstreamcli, then installs it into a throw-away minimal Debian 12 root and checks
# that it works there: apt resolves its dependencies, xdg-open (Help, links, folders)
# is there, lazarine-cli runs from PATH, the man pages are found, and the GUI starts
# from the menu entry's Exec line under a virtual X server and stays up. Catches
# dependencies that only the build machine provides.
#
# Needs root (mmdebstrap/debootstrap, chroot, mounts) and access to the Debian mirror.
#
# Usage: scripts/check-deb-clean.sh PACKAGE.deb
#   MIRROR=...         mirror to bootstrap and install from (default http://deb.debian.org/debian)
#   NO_RECOMMENDS=1    install with --no-install-recommends, as lean systems do
#   KEEP_ROOT=1        keep the root file system afterwards (mounts are always removed)
# dpkg-query formats and the sh -c snippets run in the root are meant literally.
# shellcheck disable=SC2016
set -euo pipefail

MIRROR=${MIRROR:-http://deb.debian.org/debian}
SUITE=bookworm

die() { echo "check-deb-clean: $*" >&2; exit 1; }

[[ $# -eq 1 ]] || die "usage: $0 PACKAGE.deb"
DEB=$(readlink -f "$1")
[[ -f $DEB ]] || die "no such file: $1"
[[ $EUID -eq 0 ]] || die "must run as root"
PKG=$(dpkg-deb -f "$DEB" Package)
DEB_NAME=$(basename "$DEB")

started=$(date +%s)

# --- 0. the package itself ----------------------------------------------------
for tool in lintian appstreamcli; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done
echo "== lintian"
lintian_rc=0
lintian --fail-on error "$DEB" || lintian_rc=$?
UNPACKED=$(mktemp -d /tmp/clean-deb.XXXXXX)
dpkg-deb -x "$DEB" "$UNPACKED"
metainfo=$(find "$UNPACKED/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null | head -n1)
echo "== appstreamcli validate ${metainfo##*/}"
metainfo_rc=1
[[ -n $metainfo ]] && { appstreamcli validate --no-net "$metainfo" && metainfo_rc=0 || true; }
rm -rf "$UNPACKED"

ROOT=$(mktemp -d /tmp/clean-bookworm.XXXXXX)
MOUNTS=()
failures=()
warnings=()

fail() { failures+=("$*"); echo "FAIL: $*"; }
[[ $lintian_rc -eq 0 ]] || fail "lintian reports errors"
[[ $metainfo_rc -eq 0 ]] || fail "the AppStream metainfo is missing or not valid"

cleanup() {
    local rc=$? p r i
    # Anything still running inside the root would keep the mounts busy.
    for p in /proc/[0-9]*; do
        r=$(readlink "$p/root" 2>/dev/null) || continue
        if [[ $r == "$ROOT" ]]; then kill -KILL "${p#/proc/}" 2>/dev/null || true; fi
    done
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do
        umount "${MOUNTS[i]}" 2>/dev/null || umount -l "${MOUNTS[i]}" 2>/dev/null || true
    done
    if findmnt -rn -o TARGET | grep -q "^$ROOT"; then
        echo "check-deb-clean: still mounted under $ROOT, not removing it" >&2
        rc=1
    elif [[ ${KEEP_ROOT:-0} == 1 ]]; then
        echo "root kept: $ROOT"
    else
        rm -rf --one-file-system "$ROOT"
    fi
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A bare environment, as a freshly logged-in desktop user would have.
in_root() {
    chroot "$ROOT" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 XDG_RUNTIME_DIR=/run/user/0 DEBIAN_FRONTEND=noninteractive "$@"
}

bind() {
    mkdir -p "$ROOT/$2"
    mount "${@:3}" "$1" "$ROOT/$2"
    MOUNTS+=("$ROOT/$2")
}

# --- 1. minimal root --------------------------------------------------------
if ! command -v mmdebstrap >/dev/null && ! command -v debootstrap >/dev/null; then
    apt-get install -y mmdebstrap >/dev/null
fi
echo "== bootstrapping $SUITE (minbase) in $ROOT"
if command -v mmdebstrap >/dev/null; then
    nice mmdebstrap --quiet --variant=minbase --mode=root "$SUITE" "$ROOT" "$MIRROR"
else
    nice debootstrap --variant=minbase "$SUITE" "$ROOT" "$MIRROR" >/dev/null
fi

bind proc proc -t proc
bind sysfs sys -t sysfs
bind /dev dev --bind
bind /dev/pts dev/pts --bind
# Keep postinst scripts from starting daemons that would outlive the check.
printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
chmod +x "$ROOT/usr/sbin/policy-rc.d"
mkdir -p "$ROOT/run/user"
mkdir -m 700 "$ROOT/run/user/0"

if in_root dpkg-query -W -f '${Package}\n' 'libqt6*' 'qt6-*' 'cmake' 'g++*' 2>/dev/null | grep -q .; then
    fail "fresh root already holds Qt or build tools"
fi
in_root dpkg-query -W -f '${Package}\n' | sort >"$ROOT/root/before.txt"

# --- 2. install the package -------------------------------------------------
echo "== installing $DEB_NAME"
cp "$DEB" "$ROOT/root/"
apt_opts=(-y)
[[ ${NO_RECOMMENDS:-0} == 1 ]] && apt_opts+=(--no-install-recommends)
if ! in_root nice apt-get -q update >"$ROOT/root/install.log" 2>&1 ||
    ! in_root sh -c 'cd /root && exec nice apt-get "$@" install ./"$0"' \
        "$DEB_NAME" "${apt_opts[@]}" >>"$ROOT/root/install.log" 2>&1; then
    tail -20 "$ROOT/root/install.log"
    die "apt-get install failed"
fi
grep -E '^(E|W): ' "$ROOT/root/install.log" | sed 's/^/apt: /' || true
in_root dpkg-query -W -f '${Package}\n' | sort >"$ROOT/root/after.txt"
mapfile -t pulled < <(comm -13 "$ROOT/root/before.txt" "$ROOT/root/after.txt" | grep -vx "$PKG")
status=$(in_root dpkg-query -W -f '${Status}' "$PKG")
[[ $status == "install ok installed" ]] || fail "package status is '$status'"
pkg_kib=$(in_root dpkg-query -W -f '${Installed-Size}' "$PKG")
total_kib=$(in_root dpkg-query -W -f '${Installed-Size}\n' "$PKG" "${pulled[@]}" | awk '{s += $1} END {print s}')

# Before any test tools go in, so they cannot cover for a missing dependency.
# On bookworm the xcb platform plugin ships in libqt6gui6 itself.
missing=$(in_root sh -c 'ldd /usr/bin/lazarine /usr/bin/lazarine-cli \
    /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so 2>&1' |
    grep -E 'not found|No such file' || true)
[[ -z $missing ]] || fail "unresolved libraries: $missing"

# Help, links and the folder of restored files open through xdg-open; without it Qt only says
# "Unable to detect a launcher" on the terminal.
in_root sh -c 'command -v xdg-open' >/dev/null || fail "xdg-open is not installed with the package"

# --- 3. run it --------------------------------------------------------------
echo "== checking the installed programs"
help_rc=0
help_out=$(in_root lazarine-cli --help 2>&1) || help_rc=$?
[[ $help_rc -eq 0 ]] || fail "lazarine-cli --help exited $help_rc"
drives_rc=0
drives_out=$(in_root lazarine-cli drives 2>&1) || drives_rc=$?
[[ $drives_rc -eq 0 ]] || fail "lazarine-cli drives exited $drives_rc: $drives_out"

desktop=/usr/share/applications/$PKG.desktop
[[ -f $ROOT$desktop ]] || fail "missing $desktop"
exec_line=$(sed -n 's/^Exec=//p' "$ROOT$desktop" | head -n1)
# Field codes (%f, %U, ...) are for the launcher, not the command.
exec_cmd=$(sed -E 's/ *%[fFuUdDnNickvm]//g' <<<"$exec_line")
in_root sh -c 'command -v "$0"' "${exec_cmd%% *}" >/dev/null ||
    fail "Exec command '${exec_cmd%% *}' is not on PATH"
icon=$(sed -n 's/^Icon=//p' "$ROOT$desktop" | head -n1)
compgen -G "$ROOT/usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null ||
    fail "icon '$icon' not in the hicolor theme"

echo "== installing test tools (man-db xvfb xauth x11-apps x11-utils)"
in_root nice apt-get -q install -y --no-install-recommends man-db xvfb xauth x11-apps x11-utils \
    >"$ROOT/root/tools.log" 2>&1 || die "could not install test tools (see $ROOT/root/tools.log)"
man_path=$(in_root man -w lazarine-cli 2>&1) || fail "man -w lazarine-cli: $man_path"
in_root man -w lazarine >/dev/null 2>&1 || fail "man -w lazarine finds no manual page"

echo "== starting '$exec_cmd' under Xvfb"
cat >"$ROOT/root/gui.sh" <<'EOF'
#!/bin/bash
# Runs inside xvfb-run: start the menu command, give it time to show its window.
$1 >/root/gui.out 2>/root/gui.err &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "exited early with status $?" >/root/gui.result
    exit 0
fi
xwininfo -root -tree | grep -F '"Tarnwick Lazarine"' >/root/gui.windows || true
xwd -root -silent >/root/shot.xwd
kill "$pid"
wait "$pid" 2>/dev/null || true
echo alive >/root/gui.result
EOF
chmod +x "$ROOT/root/gui.sh"
in_root xvfb-run -a -s '-screen 0 1280x800x24' /root/gui.sh "$exec_cmd" >/dev/null 2>&1 ||
    fail "xvfb-run failed"
gui_result=$(cat "$ROOT/root/gui.result" 2>/dev/null || echo "did not run")
windows=$(grep -c . "$ROOT/root/gui.windows" 2>/dev/null || true)
shot_size=$(stat -c %s "$ROOT/root/shot.xwd" 2>/dev/null || echo 0)
if [[ $gui_result != alive ]]; then
    fail "GUI $gui_result"
elif [[ ${windows:-0} -eq 0 ]]; then
    fail "no 'Tarnwick Lazarine' window was mapped"
elif [[ $shot_size -eq 0 ]]; then
    fail "screenshot is empty"
fi
touch "$ROOT/root/gui.err"
while IFS= read -r l; do
    [[ -n $l ]] && warnings+=("$l")
done <"$ROOT/root/gui.err"
for l in "${warnings[@]}"; do
    case $l in
    *"platform plugin"* | *"shared libraries"* | *"Cannot find font"* | *"cannot open"*) fail "GUI: $l" ;;
    esac
done

# --- summary ----------------------------------------------------------------
echo
echo "== summary ($(($(date +%s) - started)) s)"
echo "package:        $PKG $(dpkg-deb -f "$DEB" Version) ($status)"
echo "lintian:        exit $lintian_rc; metainfo: $([[ $metainfo_rc -eq 0 ]] && echo valid || echo INVALID)"
echo "pulled in:      ${#pulled[@]} packages; notable: $(printf '%s\n' "${pulled[@]}" |
    grep -E '^(libqt6|qt6-|fonts-|systemd$|dbus$|libgtk-3-0$|libgl1-mesa-dri$)' | tr '\n' ' ')"
echo "installed size: $pkg_kib KiB package, $total_kib KiB with dependencies"
echo "--help:         exit $help_rc; $(head -n1 <<<"$help_out")"
echo "drives:         exit $drives_rc; $(sed -n 2p <<<"$drives_out")"
echo "man page:       ${man_path:-none}"
echo "menu Exec:      '$exec_line' -> $exec_cmd"
echo "GUI:            $gui_result; windows: ${windows:-0}; screenshot $shot_size bytes"
if [[ ${#warnings[@]} -gt 0 ]]; then
    echo "GUI stderr:"
    printf '  %s\n' "${warnings[@]}"
else
    echo "GUI stderr:     (empty)"
fi
if [[ ${#failures[@]} -gt 0 ]]; then
    echo "FAILED:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "OK"
