#!/usr/bin/env bash
# scripts/install and scripts/uninstall as root runs them on a machine with an ordinary user,
# building and installing for real; apt-get is a stand-in that installs nothing.
#
#   install-test.sh CASE SOURCE_DIR BUILD_DIR
#
# root-in-user-clone: a user has a clone and has built it; root, under umask 077, installs
#   from it into a prefix of root's whose menu and icon caches are there. The build runs as the
#   user, so every file of the clone is the user's after it; the user's next build and install
#   work; the caches keep their mode through the install and root's removal. What the install
#   says holds for the prefix at hand: a path to paste in quotes (the prefix has a space), the
#   menu only where one shows the entry, and PATH as it is for root. Needs root (and
#   makes the user, ORV_CI_USER or orvci, when missing); as anyone else it skips (status 77).
#   Root's own autostart entry that starts the program through env stays, named with what it
#   starts.
#   BUILD_DIR is the build tree of this run: the clone is built as it is configured, so that
#   the compiler cache serves that build.
set -euo pipefail
case=$1 source=$2 tree=$3
# shellcheck source-path=SCRIPTDIR source=root-cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/root-cases.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$case" = root-in-user-clone ] || fail "no case $case"
only_as_root "only root installs from a clone that another user owns"
ci_user
home="$(getent passwd "$user" | cut -d: -f6)"
t="$(mktemp -d /tmp/orv-install-test.XXXXXX)"
trap 'rm -rf "$t"' EXIT
chmod 755 "$t"
fake="$t/fake"
mkdir -p "$fake"
printf '#!/bin/sh\necho "apt-get is a stand-in here" >&2\nexit 100\n' >"$fake/apt-get"
chmod 755 "$fake/apt-get"
system_path=/usr/sbin:/usr/bin:/sbin:/bin

# What is not the user's in the clone, one path a line.
not_the_users() { find "$clone" ! -user "$user" -printf '%u %m %p\n' | head -n 20; }
mode_of() { stat -c %a -- "$1"; }
# Runs a script of the clone as the user, under umask 077, with a home and PATH of its own.
as_user() {
  (cd "$clone" && umask 077 && runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
    PATH="$system_path" LANG=C.UTF-8 "$@")
}

# The clone as the user built it: sources copied without this run's build trees, built here by
# root as this run's tree is configured (the compiler cache serves it), then given to the user.
clone="$t/clone"
mkdir -p "$clone"
tar -C "$source" --exclude=./.git --exclude='./build*' --exclude="./${tree#"$source"/}" -cf - . | tar -C "$clone" -xf -
cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt" | head -n 1; }
type="$(cached CMAKE_BUILD_TYPE)"
configure=()
for key in CMAKE_BUILD_TYPE CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_C_FLAGS CMAKE_CXX_FLAGS "CMAKE_C_FLAGS_${type^^}" \
  "CMAKE_CXX_FLAGS_${type^^}" CMAKE_EXE_LINKER_FLAGS ORV_WERROR ORV_SANITIZE; do
  grep -q "^$key:" "$tree/CMakeCache.txt" && configure+=("-D$key=$(cached "$key")")
done
(umask 022 && env -u BUILD_DIR -u ORV_BUILD_TARGETS "$clone/scripts/build" --program "${configure[@]}") \
  >"$t/first-build.log" 2>&1 ||
  fail "the user's first build failed: $(tail -n 20 "$t/first-build.log")"
chown -R "$user:" "$clone"

# Root's prefix, where other programs laid their menu entries and icons and the caches of both.
prefix="$t/usr local"
mkdir -p "$prefix/share/applications" "$prefix/share/icons/hicolor/scalable/apps"
cp "$source/resources/MAIN_ICON.svg" "$prefix/share/icons/hicolor/scalable/apps/another.svg"
(umask 022 && update-desktop-database -q "$prefix/share/applications" &&
  gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor")
caches=("$prefix/share/applications/mimeinfo.cache" "$prefix/share/icons/hicolor/icon-theme.cache")
for c in "${caches[@]}"; do [ "$(mode_of "$c")" = 644 ] || fail "the cache $c was not made 644"; done

echo "=== root installs from the user's clone"
set +e
(cd "$t" && umask 077 && env -i HOME="$t" PATH="$fake:$system_path" LANG=C.UTF-8 "$clone/scripts/install" "$prefix") \
  >"$t/out" 2>&1
status=$?
set -e
cat "$t/out"
[ $status = 0 ] || fail "scripts/install ended with $status"
[ -x "$prefix/bin/orvanta" ] && [ "$(stat -c %u "$prefix/bin/orvanta")" = 0 ] ||
  fail "the program is not installed as root's"
said="$(cat "$t/out")"
grep -qxF "Start it from a terminal: '$prefix/bin/orvanta'" <<<"$said" || fail "the program's path is not said for pasting"
! grep -q "application menu" <<<"$said" || fail "the install names a menu that does not show its entry"
grep -qF "('$prefix/bin' is not on your PATH" <<<"$said" || fail "the install does not say that its bin is not on PATH"
! grep -q "next login" <<<"$said" || fail "the install promises PATH at root's next login"
grep -qxF "To remove it: scripts/uninstall '$prefix'" <<<"$said" || fail "the removal is not said for pasting"
left="$(not_the_users)"
[ -z "$left" ] || fail "files of the clone are not the user's after root's install:
$left"
for c in "${caches[@]}"; do [ "$(mode_of "$c")" = 644 ] || fail "root's install left $c $(mode_of "$c"), not 644"; done

echo "=== the user builds and installs again"
as_user scripts/build --program >"$t/out" 2>&1 || fail "the user's next build failed: $(tail -n 20 "$t/out")"
mkdir "$t/mine"
chown "$user:" "$t/mine"
# A session whose menus read the prefix's applications.
as_user XDG_DATA_DIRS="$t/mine/share:/usr/share" scripts/install "$t/mine" >"$t/out" 2>&1 ||
  fail "the user's next install failed: $(tail -n 20 "$t/out")"
[ -x "$t/mine/bin/orvanta" ] || fail "the user's install laid no program"
grep -qxF "Start it from the application menu (Orvanta), or from a terminal: $t/mine/bin/orvanta" "$t/out" ||
  fail "the install does not name the menu that shows its entry: $(cat "$t/out")"
left="$(not_the_users)"
[ -z "$left" ] || fail "files of the clone are not the user's after the user's install:
$left"

echo "=== root removes its install"
# Root's own autostart entry, written by hand, starts the program through env: the removal keeps
# it and says what it starts, as the installed program judges it.
entry="$t/.config/autostart/orvanta.desktop"
mkdir -p "${entry%/*}"
printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=env LANG=de_DE.UTF-8 "%s"\n' "$prefix/bin/orvanta" >"$entry"
cp "$entry" "$t/entry-before"
(umask 077 && env -i HOME="$t" PATH="$system_path" LANG=C.UTF-8 "$clone/scripts/uninstall" "$prefix") >"$t/out" 2>&1 ||
  fail "scripts/uninstall failed: $(cat "$t/out")"
cat "$t/out"
cmp -s "$entry" "$t/entry-before" || fail "root's removal changed or removed the autostart entry root wrote"
grep -qxF "uninstall: kept your autostart entry $entry, which Orvanta did not write: it starts this program (env LANG=de_DE.UTF-8 \"$prefix/bin/orvanta\"); delete it, or each login tries to start the program removed here" "$t/out" ||
  fail "the removal does not say what the autostart entry it kept starts"
[ ! -e "$prefix/bin/orvanta" ] || fail "the program is still there"
for c in "${caches[@]}"; do [ "$(mode_of "$c")" = 644 ] || fail "root's removal left $c $(mode_of "$c"), not 644"; done
echo PASS
