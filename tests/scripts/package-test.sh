#!/usr/bin/env bash
# Orvanta's Debian package as scripts/package makes it, and as a packager and an administrator
# meet it.
#
#   package-test.sh CASE SOURCE_DIR BUILD_DIR
#
# build: scripts/package, run by the one who runs the test in a copy of the sources of theirs
#   under BUILD_DIR (built as this run's tree is configured, in the copy's build/, where the
#   compiler cache serves it), makes the package, saying how to install and remove it. The cases
#   below read what it made.
# contents: the package's files (dpkg-deb -c) are the program in /usr/bin, the menu entry, the
#   icon, the copyright, the changelog and the manual page, and nothing else, all root's, 0755 or 0644; its
#   control fields (dpkg-deb -f) name the package, the project's version, the machine's
#   architecture, the libraries the program links and the packages it loads at run time, and no
#   package of the build or the tests; it holds no maintainer script; its copyright is in the
#   machine-readable format, its changelog a Debian changelog of the same version.
# lintian: lintian reports no error on the package, and each warning it gives is named in the
#   guide with why it stays.
# apt (root only): apt installs the package from the file without reaching the network (every
#   package it depends on is there), and again over itself; the menu entry is found where menus
#   look for it, is valid, and starts the installed program; apt remove and purge take every file
#   of it and leave the machine's packages and the menu's and icons' folders as they were. An
#   orvanta package installed before the test skips it; a package it depends on that is missing
#   fails it, naming the package.
set -euo pipefail
case=$1 source=$2 tree=$3
# shellcheck source-path=SCRIPTDIR source=root-cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/root-cases.sh"

out="$tree/package-test.$(id -u)"
clone="$out/clone"
version="$(sed -n 's/^project(Orvanta VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")"
deb="$clone/build/orvanta_${version}_$(dpkg --print-architecture).deb"
# The packages of a section of the package list (the text before each #), and those of the
# program's that it loads at run time.
section() { sed -n "/^\[$1\]/,/^\[/{/^\[/d;s/#.*//;s/[[:space:]]//g;/./p}" "$source/scripts/packages.txt"; }
loaded() { sed -n '/^\[program\]/,/^\[/{s/^\([^ #[]*\)[[:space:]]*#[[:space:]]*run:.*/\1/p}' "$source/scripts/packages.txt"; }
have_package() { [ -f "$deb" ] || fail "no package at $deb: the case build makes it"; }

case $case in
  build)
    # Configured as this run's tree (the compiler cache then serves the build).
    cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt" | head -n 1; }
    type="$(cached CMAKE_BUILD_TYPE)"
    configure=()
    for key in CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS \
      "CMAKE_C_FLAGS_${type^^}" "CMAKE_CXX_FLAGS_${type^^}" CMAKE_EXE_LINKER_FLAGS ORV_WERROR; do
      grep -q "^$key:" "$tree/CMakeCache.txt" && configure+=("-D$key=$(cached "$key")")
    done
    # The sources without this run's build trees, at the depth of this run's tree under them.
    mkdir -p "$clone"
    rm -f "$clone"/build/*.deb
    tar -C "$source" --exclude=./.git --exclude='./build*' --exclude="./${tree#"$source"/}" -cf - . | tar -C "$clone" -xf -
    said="$(cd "$clone" && env -u ORV_BUILD_TARGETS -u BUILD_DIR scripts/package "${configure[@]}" 2>&1)" ||
      fail "scripts/package failed: $(tail -n 30 <<<"$said")"
    tail -n 5 <<<"$said"
    [ -f "$deb" ] || fail "scripts/package made no $deb: $(ls "$clone/build")"
    grep -qxF "made $deb" <<<"$said" || fail "scripts/package does not say what it made"
    grep -qxF "Install it for every user of the machine: sudo apt install ./build/${deb##*/}" <<<"$said" ||
      fail "scripts/package does not say how to install it"
    grep -qxF "Remove it: sudo apt remove orvanta" <<<"$said" || fail "scripts/package does not say how to remove it"
    ;;
  contents)
    have_package
    # Every file and folder: owner, mode and path, as dpkg-deb lists them.
    listing="$(dpkg-deb -c "$deb" | awk '{print $2, $1, $6}' | sed 's| \./| /|; s|/$||')"
    echo "$listing"
    files="$(awk 'substr($2, 1, 1) != "d" {print $3}' <<<"$listing" | sort)"
    expected="$(printf '%s\n' /usr/bin/orvanta /usr/share/applications/orvanta.desktop \
      /usr/share/doc/orvanta/changelog.gz /usr/share/doc/orvanta/copyright /usr/share/man/man1/orvanta.1.gz \
      /usr/share/icons/hicolor/scalable/apps/orvanta.svg | sort)"
    [ "$files" = "$expected" ] || fail "the package's files are not those expected: $(diff <(echo "$expected") <(echo "$files"))"
    while read -r owner mode path; do
      [ "$owner" = root/root ] || fail "$path is $owner's, not root's"
      case "$path" in
        /usr/bin/orvanta) want=-rwxr-xr-x ;;
        *) want=-rw-r--r-- ;;
      esac
      [ "${mode:0:1}" != d ] || want=drwxr-xr-x
      [ "$mode" = "$want" ] || fail "$path is $mode, not $want"
    done <<<"$listing"
    [ "$(dpkg-deb -f "$deb" Package)" = orvanta ] || fail "the package is not named orvanta"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not the project's ($version)"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "the package's architecture is not the machine's"
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "Depends: $depends"
    names="$(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/[[:space:]]//g' | sort -u)"
    # The libraries the program links itself (its NEEDED entries), each by its package.
    program="$clone/build/app/orvanta"
    needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
    [ -n "$needed" ] || fail "readelf finds no library the program links"
    for name in $needed; do
      library="$(ldd "$program" | sed -n "s|^[[:space:]]*$name => \(/[^ ]*\) .*|\1|p; s|^[[:space:]]*\(/[^ ]*/$name\) .*|\1|p")"
      [ -n "$library" ] || fail "ldd does not find $name"
      owner="$(dpkg -S "$(realpath "$library")" 2>/dev/null || dpkg -S "$library" 2>/dev/null)" ||
        fail "no package holds $library"
      owner="$(head -n 1 <<<"$owner" | cut -d: -f1)"
      grep -qxF "$owner" <<<"$names" || fail "Depends lacks $owner, whose $library the program links"
    done
    for p in $(loaded); do grep -qxF "$p" <<<"$names" || fail "Depends lacks $p, which the program loads at run time"; done
    [ -n "$(loaded)" ] || fail "the package list marks nothing the program loads at run time"
    for p in $(section tests) $(section package) cmake ninja-build g++ pkgconf; do
      ! grep -qxF "$p" <<<"$names" || fail "Depends names $p, a package of the build or the tests"
    done
    ! grep -q -- '-dev$' <<<"$names" || fail "Depends names a development package: $(grep -- '-dev$' <<<"$names")"
    # No maintainer script: the control part holds the control file and the checksums alone.
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    dpkg-deb -e "$deb" "$work/control"
    [ "$(ls "$work/control" | sort | tr '\n' ' ')" = "control md5sums " ] ||
      fail "the package holds more than its control file and checksums: $(ls "$work/control")"
    dpkg-deb -x "$deb" "$work/root"
    (cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") || fail "the package's checksums do not match its files"
    copyright="$work/root/usr/share/doc/orvanta/copyright"
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
      fail "the copyright is not in the machine-readable format"
    grep -qx 'Files: \*' "$copyright" && grep -q '^Copyright: .*Tarvessa' "$copyright" && grep -q '^License: ' "$copyright" ||
      fail "the copyright does not name the holder and the licence of every file"
    zcat "$work/root/usr/share/doc/orvanta/changelog.gz" >"$work/changelog"
    [ "$(dpkg-parsechangelog -l"$work/changelog" -S Version)" = "$version" ] ||
      fail "the changelog's latest version is not the package's"
    [ "$(dpkg-parsechangelog -l"$work/changelog" -S Source)" = orvanta ] || fail "the changelog is not orvanta's"
    ;;
  lintian)
    have_package
    said="$(lintian --no-cfg --display-level '>=info' "$deb" 2>&1)" || true
    echo "$said"
    ! grep -q '^E: ' <<<"$said" || fail "lintian reports an error"
    # Each warning left is named in the guide, with why it stays.
    for tag in $(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' <<<"$said" | sort -u); do
      grep -qF "\`$tag\`" "$source/docs/install.md" || fail "lintian's warning $tag is not named in docs/install.md"
    done
    ;;
  apt)
    only_as_root "only root installs and removes Debian packages"
    have_package
    if dpkg-query -W -f '${Status}' orvanta 2>/dev/null | grep -q 'installed'; then
      echo "SKIP: a package orvanta is installed on this machine already; the test leaves it as it is"
      exit 77
    fi
    # apt may not reach the network: every package the package depends on is here.
    missing=()
    for p in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/[[:space:]]//g'); do
      dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q ' installed$' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] || fail "packages the package depends on are not installed (scripts/install-deps installs them): ${missing[*]}"
    packages() { dpkg-query -W -f '${Package}:${Architecture} ${Version} ${Status}\n' | sort; }
    folders() { find /usr/share/applications /usr/share/icons/hicolor /usr/share/doc /usr/bin ! -name '*.cache' | sort; }
    before_packages="$(packages)" before_folders="$(folders)"
    work="$(mktemp -d)"
    removed=""
    # Whatever happens, the package does not stay.
    clean_up() {
      [ -n "$removed" ] || DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvanta >/dev/null 2>&1 || true
      rm -rf "$work"
    }
    trap clean_up EXIT
    # (apt-get's --no-download refuses a package given as a file: what apt would install besides
    # it, nothing, is found out by a dry run instead.)
    install() {
      removed=""
      apt-get install -s -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
        fail "apt-get cannot install the package: $(tail -n 20 "$work/apt.log")"
      ! grep '^Inst ' "$work/apt.log" | grep -v '^Inst orvanta ' ||
        fail "apt-get would install more than the package, from the network: $(grep '^Inst ' "$work/apt.log")"
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
        fail "apt-get install of the package failed: $(tail -n 20 "$work/apt.log")"
    }
    install
    echo "=== installed"
    dpkg-query -W -f '${Status}' orvanta | grep -q ' installed$' || fail "orvanta is not installed"
    # Again, over itself.
    install
    # The menu entry where a menu looks for it: the first applications/orvanta.desktop of the
    # system's data folders (XDG_DATA_DIRS as a desktop has it by default).
    entry=""
    for d in /usr/local/share /usr/share; do
      [ -z "$entry" ] && [ -f "$d/applications/orvanta.desktop" ] && entry="$d/applications/orvanta.desktop"
    done
    [ "$entry" = /usr/share/applications/orvanta.desktop ] || fail "a menu finds the entry at ${entry:-no place}"
    validated="$(desktop-file-validate "$entry" 2>&1)" || fail "the entry is not valid: $validated"
    [ -z "$validated" ] || fail "desktop-file-validate says: $validated"
    [ -f /usr/share/icons/hicolor/scalable/apps/orvanta.svg ] || fail "the icon is not in the hicolor theme"
    # The program started from the entry as the desktop starts it (GLib's launcher), without a
    # screen: it runs, from /usr/bin/orvanta, and makes its data folder.
    home="$work/home"
    mkdir -p "$home/run"
    chmod 700 "$home/run"
    env -i HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen LANGUAGE=en DBUS_SESSION_BUS_ADDRESS=disabled: \
      gio launch "$entry" >"$work/launch.log" 2>&1 || fail "gio could not start the entry: $(cat "$work/launch.log")"
    pid=""
    for ((i = 0; i < 600; i++)); do
      pid="$(pgrep -n -f '^/usr/bin/orvanta$' || true)"
      [ -n "$pid" ] && [ -e "$home/data/Tarvessa/Orvanta/Orvanta.db" ] && break
      sleep 0.1
    done
    [ -n "$pid" ] || fail "no program runs from the entry: $(cat "$work/launch.log")"
    [ "$(readlink "/proc/$pid/exe")" = /usr/bin/orvanta ] || fail "the entry started $(readlink "/proc/$pid/exe")"
    [ -e "$home/data/Tarvessa/Orvanta/Orvanta.db" ] || fail "the program made no database"
    kill "$pid"
    for ((i = 0; i < 200; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$pid" 2>/dev/null || { kill -9 "$pid"; fail "the program did not end on SIGTERM"; }
    # apt remove, and apt purge (of the package installed again), each take every file of it and
    # leave the machine's packages and the folders of menus, icons, documents and programs as
    # they were, and the user's data.
    for removal in remove purge; do
      echo "=== apt-get $removal"
      [ $removal = remove ] || install
      DEBIAN_FRONTEND=noninteractive apt-get $removal -y -q orvanta >"$work/apt.log" 2>&1 ||
        fail "apt-get $removal failed: $(tail -n 20 "$work/apt.log")"
      removed=1
      ! dpkg-query -W -f '${Status}' orvanta 2>/dev/null | grep -q 'installed' || fail "orvanta is still installed"
      for f in $(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|'); do
        [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is still there after apt-get $removal"
      done
      [ "$(packages)" = "$before_packages" ] ||
        fail "the machine's packages changed: $(diff <(echo "$before_packages") <(packages))"
      [ "$(folders)" = "$before_folders" ] || fail "the folders changed: $(diff <(echo "$before_folders") <(folders))"
      [ -e "$home/data/Tarvessa/Orvanta/Orvanta.db" ] || fail "apt-get $removal took the user's data"
    done
    ;;
  *) fail "no case $case" ;;
esac
echo PASS
