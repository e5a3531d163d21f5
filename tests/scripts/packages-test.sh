#!/usr/bin/env bash
# The scripts a user starts (scripts/run, scripts/install, scripts/test, scripts/uninstall), as
# they install packages and take root's rights. apt-get, sudo and dpkg-query are stand-ins on
# PATH: nothing is installed on this machine and nothing is built.
#
#   packages-test.sh CASE SOURCE_DIR PROGRAM
#
# program-list: with every package missing, what scripts/run and scripts/install ask apt-get
#   for is the same list, scripts/test asks for more, and every package of the program's list
#   is one the build or the program uses (program-packages.py tells how).
# stop-without-sudo: a package is missing and neither root nor sudo is at hand (sudo is not
#   installed, or it refuses the user; no terminal to ask on): scripts/run, scripts/install and
#   scripts/test stop at once, naming the package and the command that installs it, and build
#   nothing.
# help: --help and -h print how to use scripts/install and scripts/uninstall and end with status
#   0; an option neither knows ends with status 2, naming it; neither builds nor installs.
# refused-before-build: scripts/install into a prefix that is a file, one whose bin is a file,
#   the user's ~/.local whose share/applications is root's (or the user's but not writable),
#   root's folders one inside another in a prefix of the user's, a folder of the user's outside
#   the home that the user may not write, a prefix on a file system mounted noexec, a prefix
#   holding a backslash or bytes that are not UTF-8, and a DESTDIR holding a semicolon: each
#   stops before looking for packages, saying why (for DESTDIR, what its name is written into)
#   and what mends it (chown -R from the outermost
#   folder that is not the user's, chmod u+w for the user's own, never root's install into the
#   user's folder), and builds and lays nothing.
# prefix-not-writable: scripts/install into a prefix in a folder of root's, and scripts/uninstall
#   of an install in a folder the user may not write, with no sudo at hand: each stops before
#   anything else, saying why and what root would run (or, for folders of the user's own, how
#   the user mends them); nothing is built and nothing removed.
# install-messages: scripts/install for real (the tree built here standing in for its build)
#   staged into DESTDIR (a name that is not UTF-8) says it staged the files there, and lays
#   nothing in the prefix; into ~/.local with XDG_DATA_HOME and XDG_DATA_DIRS elsewhere it names
#   the folders menus read.
# long-list: scripts/uninstall of a list of 100,000 lines (files there and not, paths outside the
#   prefix, lines of no kind it knows, folders named again and again) ends within a minute,
#   having removed what is inside and named every other line.
# cache-step: scripts/install for real takes what a stopped install left, names each cache it
#   keeps for a missing tool and says "installed"; a signal while a cache's tool runs (INT to the
#   group, TERM, HUP and KILL to the script) ends the tool and says where the install stopped,
#   with 128+n, the cache as it was and no temporary folder left; at the removal, a tool that
#   does not end is stopped after a minute and named.
# root-into-users-folder (root only): root's install into a real user's ~/.local, into a prefix
#   under that user's folder, and into a prefix of root's whose icon theme holds a folder of the
#   user's, is refused before anything, naming the folder, its owner and mode and the way
#   forward; nothing of theirs changes.
# root-changeable-tree (root only): root's install and removal in a prefix of root's whose share
#   folder a user's group may write, where the user made share/applications a link to a folder
#   elsewhere, are refused before anything, writing and removing nothing anywhere; in a prefix
#   of root's whose share/applications a user owns, root and that user are told how root gets
#   it back, or how to install for one user alone, never an install there that cannot work.
# root-users-list (root only): root's install and removal where a user took the list and added
#   a line naming root's folder are refused before anything; the folder stays.
# linked-prefix-folder (root only): a prefix whose share/applications is its owner's link to a
#   folder on a small file system: the cache there stays byte for byte when the disk fills; the
#   install says "installed" with status 0 once there is room; the removal takes the entry laid
#   through the link, with status 0.
# root-refuses-users-prefix (root only): root's removal of an install in a real user's prefix,
#   whose list that user made a link to a file of root's alone and whose menu cache they turn
#   into such a link once it is made anew, is refused before anything: nothing of the prefix or
#   of root's files changes (no mode), no line of root's file is printed, and the message names
#   the user and what they run. So is root's removal from a prefix of root's whose icon theme
#   holds a folder of the user's.
# cache-refresh-fails (root only): the install and the removal meet a full disk and an aborting
#   tool at the refresh of the caches of the prefix: each cache stays as it was, each is named,
#   "installed" is not said and neither ends with status 0; an install onto a full disk says why
#   it stopped without CMake's frame.
# stops (root only): scripts/install stopped while strip writes the program, by a signal to its
#   process group (INT, KILL) or to the script alone (HUP, TERM, KILL): it says where
#   it stopped, without the shell's own lines, nothing runs on after it, and the removal leaves
#   nothing.
# root-keeps-users-autostart (root only): root's removal, run with a real user's home, removes
#   no autostart entry in that user's folder (naming the user and what stays), and, run with its
#   own, removes the program's entry from within the folder it judged: that folder turned into a
#   link to another folder before the entry goes leads the removal to nothing there.
# root-removes-inside-prefix (root only): root's removal of an install in a prefix of root's
#   whose list names root's files outside it (absolute, through "..") keeps and names each, removes
#   what it names through the prefix's own link, and runs no program of a user's to judge root's
#   autostart entries (one of root's, named by a link, it runs).
set -euo pipefail
case=$1 source=$2 program=$3
# shellcheck source-path=SCRIPTDIR source=root-cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/root-cases.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
t="$(mktemp -d)"
# What a case mounts under $t (in a mount namespace of its own) goes before $t does.
mounted=()
clean_up() {
  local m
  for m in ${mounted[@]+"${mounted[@]}"}; do umount -l "$m"; done
  chmod -R u+w "$t" 2>/dev/null
  rm -rf "$t"
}
trap clean_up EXIT
chmod 755 "$t"
fake="$t/fake"
mkdir -p "$fake"

# apt-get: writes down what it was asked to install, and fails as an install that cannot reach
# its archive does.
cat >"$fake/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$ORV_TEST_APT_LOG"
case " $* " in *" install "*) exit 100 ;; esac
exit 0
EOF
# dpkg-query: the real one, but the packages of ORV_TEST_MISSING ("*" for all) are not installed.
cat >"$fake/dpkg-query" <<'EOF'
#!/bin/bash
args=() status=0
for a in "$@"; do
  if [[ "$a" != -* ]] && { [ "$ORV_TEST_MISSING" = "*" ] || [[ " $ORV_TEST_MISSING " == *" $a "* ]]; }; then
    echo "dpkg-query: no packages found matching $a" >&2
    status=1
  else
    args+=("$a")
  fi
done
has_package=0
for a in "${args[@]}"; do [[ "$a" != -* ]] && has_package=1; done
if [ $has_package = 1 ]; then /usr/bin/dpkg-query "${args[@]}" || status=$?; fi
exit $status
EOF
chmod 755 "$fake"/*

# The sections of the package list, read here on their own (the text before each #).
section() {
  sed -n "/^\[$1\]/,/^\[/{/^\[/d;s/#.*//;s/[[:space:]]//g;/./p}" "$source/scripts/packages.txt" | sort -u
}

# Runs a script of `clone` with PATH=$1 (the fakes first), in a session of its own (no terminal
# for sudo to ask on), as a user bound by file modes (nobody, when the test runs as root; run_as
# says otherwise), with a build folder (BUILD_DIR, $t/build unless build_dir says) and a home of
# its own, the variables of script_env besides, under the commands of runner (a mount namespace
# of its own, say). Sets status, out and err.
as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups); fi
run_as=(${as_user[@]+"${as_user[@]}"}) script_env=() runner=() build_dir=""
run_script() {
  local path=$1 clone=$2 script=$3
  shift 3
  rm -rf "$t/build" "$t/out" "$t/err"
  # Whoever runs apt-get writes down what it asked for.
  : >"$t/apt.log"
  chmod 666 "$t/apt.log"
  mkdir -p "$t/home"
  [ ${#run_as[@]} -eq 0 ] || chown 65534:65534 "$t/home"
  set +e
  timeout -k 5 "${limit:-120}" ${runner[@]+"${runner[@]}"} setsid -w ${run_as[@]+"${run_as[@]}"} env -i HOME="$t/home" PATH="$path" \
    LANG=C.UTF-8 BUILD_DIR="${build_dir:-$t/build}" ORV_TEST_APT_LOG="$t/apt.log" ORV_TEST_MISSING="${missing:-}" \
    ${script_env[@]+"${script_env[@]}"} "$clone/scripts/$script" "$@" </dev/null >"$t/out" 2>"$t/err"
  status=$?
  set -e
  out="$(cat "$t/out")" err="$(cat "$t/err")"
  printf -- '--- scripts/%s %s: exit %s\n%s\n%s\n' "$script" "$*" "$status" "$out" "$err"
}

# A copy of the scripts that the user the scripts run as can read, beside no sources: a script
# that went on to build would fail, but only after making its build folder, which tells.
clone="$t/clone"
mkdir -p "$clone"
cp -r "$source/scripts" "$clone/"
chmod -R a+rX "$clone"

# PATH with every program of the system but sudo, and with a sudo that refuses the user.
nosudo="$t/nosudo"
mkdir -p "$nosudo"
# (ln goes on past a name it already made, from a folder that is a link to another.)
for d in /usr/bin /bin /usr/sbin /sbin; do ln -s "$d"/* "$nosudo/" 2>/dev/null || true; done
rm -f "$nosudo/sudo"
refusing="$t/refusing"
mkdir -p "$refusing"
printf '#!/bin/sh\necho "Sorry, user $(id -un 2>/dev/null) may not run sudo on this machine." >&2\nexit 1\n' >"$refusing/sudo"
chmod 755 "$refusing/sudo"
sudo_kinds=("sudo not installed|$fake:$nosudo" "sudo refusing the user|$fake:$refusing:/usr/bin:/bin")

# Sets things up for scripts/install for real, on the program built here: the clone's scripts/build
# is a stand-in (the tree is built), and runner runs one install at a time into the tree, whose
# list of installed files is put back as it was (the program's window tests install from it too).
# Sets tree, run_as, runner, build_dir and missing for run_script.
for_real() {
  tree="$(dirname "$program")"
  until [ -f "$tree/CMakeCache.txt" ]; do tree="$(dirname "$tree")"; done
  printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/build"
  cat >"$t/one-install" <<'EOF'
#!/bin/bash
tree=$1
shift
exec 9>>"$tree/install-test.lock"
flock 9
saved="$(mktemp)" had=0
[ ! -f "$tree/install_manifest.txt" ] || { had=1 && cp "$tree/install_manifest.txt" "$saved"; }
"$@"
status=$?
if [ $had = 1 ]; then cp "$saved" "$tree/install_manifest.txt"; else rm -f "$tree/install_manifest.txt"; fi
rm -f "$saved"
exit $status
EOF
  chmod 755 "$t/one-install"
  run_as=() runner=("$t/one-install" "$tree") build_dir="$tree" missing=""
}

# Runs this case again in a mount namespace of its own (root only), whose mounts reach no other
# namespace, and ends with its status.
in_mounts_of_its_own() {
  [ -z "${ORV_TEST_OWN_MOUNTS:-}" ] || return 0
  status=0
  ORV_TEST_OWN_MOUNTS=1 unshare -m --propagation private /bin/bash "$0" "$case" "$source" "$program" || status=$?
  exit $status
}

# Writes $t/in-group, which runs a command (scripts/install) in a process group of its own, whose
# id goes to file $1, and ends once all it started has let go of its output, with its status.
make_in_group() {
  cat >"$t/in-group" <<'EOF'
#!/bin/bash
pids=$1
shift
setsid -w sh -c 'echo $$ >"$0" && exec "$@"' "$pids" "$@" </dev/null 2>&1 | cat
exit "${PIPESTATUS[0]}"
EOF
  chmod 755 "$t/in-group"
}

# Runs what follows as user $1 (a name).
as_real_user() {
  local name=$1
  shift
  setpriv --reuid="$(id -u "$name")" --regid="$(id -g "$name")" --init-groups -- "$@"
}

builds_nothing() {
  [ ! -e "$t/build" ] || fail "scripts/$1 made its build folder: it went on to build"
}

case $case in
  program-list)
    # The program's list, asked by scripts/run and scripts/install, with root's rights at hand
    # (a sudo that runs what it is given).
    printf '#!/bin/sh\nwhile [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do shift; done\n[ $# -eq 0 ] || exec "$@"\n' \
      >"$fake/sudo"
    chmod 755 "$fake/sudo"
    missing="*"
    for script in run install test; do
      args=()
      [ $script = install ] && args=("$t/prefix")
      run_script "$fake:/usr/bin:/bin" "$clone" $script "${args[@]}"
      [ "$status" != 0 ] || fail "scripts/$script went on although apt-get failed"
      builds_nothing $script
      grep -E '(^| )install( |$)' "$t/apt.log" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' -e '^$' | sort -u \
        >"$t/asked-$script" || true
    done
    section program >"$t/program"
    (section program; section tests) | sort -u >"$t/all"
    cmp -s "$t/asked-run" "$t/program" || fail "scripts/run asks for other packages than the program's list: $(diff "$t/program" "$t/asked-run")"
    cmp -s "$t/asked-install" "$t/asked-run" || fail "scripts/install and scripts/run ask for different packages"
    cmp -s "$t/asked-test" "$t/all" || fail "scripts/test does not ask for both lists: $(diff "$t/all" "$t/asked-test")"
    grep -q "^    apt-get update && apt-get install " <<<"$err" || fail "scripts/test does not say what installs the packages"
    comm -13 "$t/program" "$t/all" >"$t/others"
    [ -s "$t/others" ] || fail "the tests' list is empty"
    # The build of the program alone, configured as scripts/run configures it.
    cmake -S "$source" -B "$t/configured" -G Ninja -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >"$t/configure.log" 2>&1 ||
      fail "the configure of the program alone failed: $(cat "$t/configure.log")"
    /usr/bin/python3 "$(dirname "$0")/program-packages.py" "$source" "$program" "$t/configured" "$t/program" "$t/others" ||
      fail "the program's list holds a package neither the build nor the program uses, or lacks one they need"
    ;;
  stop-without-sudo)
    # One package of the program's, so that every script needs it.
    missing=libpsl-dev
    for kind in "${sudo_kinds[@]}"; do
      echo "=== ${kind%%|*}"
      for script in run install test; do
        args=()
        [ $script = install ] && args=("$t/home/prefix")
        run_script "${kind#*|}" "$clone" $script "${args[@]}"
        [ "$status" = 1 ] || fail "scripts/$script ended with $status, not 1"
        grep -q '^    apt-get update && apt-get install libpsl-dev$' <<<"$err" ||
          fail "scripts/$script does not give the command that installs the missing package"
        grep -q 'missing: libpsl-dev' <<<"$err" || fail "scripts/$script does not name the missing package"
        ! grep -q 'command not found' <<<"$err" || fail "scripts/$script ran a command that is not there"
        [ ! -s "$t/apt.log" ] || fail "scripts/$script ran apt-get without root's rights"
        builds_nothing $script
      done
    done
    ;;
  help)
    missing="*"
    for script in install uninstall; do
      for arg in --help -h; do
        run_script "$fake:/usr/bin:/bin" "$clone" $script $arg
        [ "$status" = 0 ] || fail "scripts/$script $arg ended with $status, not 0"
        [[ "$out" == "usage: scripts/$script [PREFIX]"* ]] || fail "scripts/$script $arg does not say how to use it"
        [ -z "$err" ] || fail "scripts/$script $arg complains"
        [ ! -s "$t/apt.log" ] || fail "scripts/$script $arg ran apt-get"
        builds_nothing $script
      done
      run_script "$fake:/usr/bin:/bin" "$clone" $script --prefix=/tmp
      [ "$status" = 2 ] || fail "scripts/$script with an unknown option ended with $status, not 2"
      grep -q "unknown option --prefix=/tmp" <<<"$err" || fail "scripts/$script does not name the unknown option"
      [ ! -s "$t/apt.log" ] || fail "scripts/$script with an unknown option ran apt-get"
      builds_nothing $script
    done
    [ ! -e "$t/home/.local" ] || fail "something was installed"
    ;;
  refused-before-build)
    # A package missing too: the refusal comes before any package is looked for.
    missing=libpsl-dev
    home="$t/home"
    mkdir -p "$home/.local/share/applications" "$home/prefix-with-file" "$home/noexec" "$t/mine"
    : >"$home/afile"
    : >"$home/prefix-with-file/bin"
    if [ ${#as_user[@]} -gt 0 ]; then
      # root's folder in the user's prefix, as an install run as root leaves it
      chown 65534:65534 "$home" "$home/.local" "$home/.local/share" "$home/prefix-with-file" "$home/noexec" "$t/mine"
      # root's folders of an earlier install as root, one inside another where the icon goes
      mkdir -p "$home/nested/bin" "$home/nested/share/icons/hicolor/scalable/apps" "$home/nested/share/orvanta"
      chown 65534:65534 "$home/nested" "$home/nested/share"
    else
      chmod 555 "$home/.local/share/applications"
    fi
    # A folder of the user's own, outside the home, that the user may not write.
    chmod 555 "$t/mine"
    before="$(cd "$home" && find . -printf '%M %u %p\n' | sort)"
    # One refusal: the prefix (empty: none, ~/.local), the status wanted, then what it says (each
    # text a part of it) and, after --not, what it must not say. DESTDIR is passed when destdir is
    # set; the prefix is on a file system mounted noexec at $home/noexec when noexec=1.
    refused() {
      local prefix=$1 wanted=$2 text must=1
      shift 2
      echo "=== ${prefix:-~/.local} ${destdir:+DESTDIR=$destdir}"
      args=() script_env=() runner=()
      [ -z "$prefix" ] || args=("$prefix")
      [ -z "${destdir:-}" ] || script_env=(DESTDIR="$destdir")
      if [ "${noexec:-0}" = 1 ]; then
        # root mounts in a mount namespace of its own, another user in a user namespace too
        runner=(unshare -m)
        [ "$(id -u)" -eq 0 ] || runner=(unshare -r -m)
        runner+=(sh -c 'mount -t tmpfs -o noexec,mode=0777 tmpfs "$0" && exec "$@"' "$home/noexec")
      fi
      run_script "$fake:$nosudo" "$clone" install ${args[@]+"${args[@]}"}
      [ "$status" = "$wanted" ] || fail "scripts/install ended with $status, not $wanted"
      for text in "$@"; do
        if [ "$text" = --not ]; then
          must=0
        elif [ $must = 1 ]; then
          LC_ALL=C grep -qF -- "$text" <<<"$err" || fail "scripts/install does not say: $text"
        else
          ! LC_ALL=C grep -qF -- "$text" <<<"$err$out" || fail "scripts/install says: $text"
        fi
      done
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it refused"
      builds_nothing install
      [ "$(cd "$home" && find . -printf '%M %u %p\n' | sort)" = "$before" ] || fail "scripts/install changed the home"
    }
    refused "$home/afile" 1 "$home/afile is a file, not a folder"
    refused "$home/prefix-with-file" 1 "$home/prefix-with-file/bin is a file, not a folder"
    refused "$home/a\\b/prefix" 2 "holds a backslash"
    # Bytes that are not UTF-8 are refused and printed escaped, never as they are.
    refused "$home/caf"$'\xe9' 2 "the prefix \$'$home/caf\\351' holds" --not $'\xe9'
    destdir="$home/st;age" refused "$home/p" 2 "DESTDIR '$home/st;age' holds a backslash, a semicolon or a control" \
      "the install's rules (CMake's) read the first two as separators" --not "menu entry"
    noexec=1 refused "$home/noexec/prefix" 1 "$home/noexec is on a file system mounted noexec: the program could not start"
    # The user's own folder is the user's to mend, not root's to write into.
    refused "$t/mine/prefix" 1 "$t/mine is yours, but you may not write it" "    chmod u+w $t/mine" --not sudo "root run"
    if [ ${#as_user[@]} -gt 0 ]; then
      refused "" 1 "$home/.local/share/applications is not yours to write, although it lies in a folder of yours" \
        "    chown -R nobody: $home/.local/share/applications" --not "root run"
      # Given back from the outermost folder that is not the user's, so that none below stays root's.
      refused "$home/nested" 1 "$home/nested/share/icons/hicolor/scalable/apps is not yours to write" \
        "    chown -R nobody: $home/nested/bin $home/nested/share/icons $home/nested/share/orvanta"
    else
      refused "" 1 "$home/.local/share/applications is yours, but you may not write it" \
        "    chmod u+w $home/.local/share/applications"
    fi
    ;;
  prefix-not-writable)
    # A missing package too: the prefix is found out first, before any package is looked for.
    missing=libpsl-dev
    locked="$t/locked"
    mkdir -p "$locked/installed/share/orvanta" "$locked/installed/bin"
    printf '# a list as an install lays it\nprogram bin/orvanta\nfile share/orvanta/installed-files\nfolder share/orvanta\n' \
      >"$locked/installed/share/orvanta/installed-files"
    echo program >"$locked/installed/bin/orvanta"
    chmod -R a-w "$locked"
    # A prefix in a folder of root's: the test's own as root (the scripts run as nobody), else /.
    not_yours="$locked" new="$locked/new"
    if [ ${#as_user[@]} -eq 0 ]; then not_yours=/ new=/orvanta-prefix-test; fi
    for kind in "${sudo_kinds[@]}"; do
      echo "=== ${kind%%|*}"
      run_script "${kind#*|}" "$clone" install "$new"
      [ "$status" = 1 ] || fail "scripts/install ended with $status, not 1"
      grep -q "$not_yours is not yours to write" <<<"$err" || fail "scripts/install does not say that the prefix is not the user's"
      grep -q "scripts/install $new\$" <<<"$err" || fail "scripts/install does not say what root would run"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it found out about the prefix"
      builds_nothing install
      [ ! -e "$new" ] || fail "scripts/install made $new"

      run_script "${kind#*|}" "$clone" uninstall "$locked/installed"
      [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
      if [ ${#as_user[@]} -gt 0 ]; then
        grep -q "Have root run: scripts/uninstall $locked/installed\$" <<<"$err" ||
          fail "scripts/uninstall does not say what root would run"
      else
        # The test's own folders, which are the user's to mend, not root's to write into.
        grep -qxF "    chmod u+w $locked/installed/bin $locked/installed/share/orvanta" <<<"$err" ||
          fail "scripts/uninstall does not say how the user mends their own folders"
        ! grep -q "root run" <<<"$err" || fail "scripts/uninstall asks root to write into the user's folders"
      fi
      [ -f "$locked/installed/bin/orvanta" ] && [ -f "$locked/installed/share/orvanta/installed-files" ] ||
        fail "scripts/uninstall removed part of the install"
      ! grep -q 'removed' <<<"$out" || fail "scripts/uninstall says it removed something"
    done
    ;;
  root-into-users-folder)
    only_as_root "only root can install as root into a folder of another user"
    # Root (an administrator helping) installs into a folder of a real user: the user's own
    # ~/.local and a prefix under a folder of root's inside a folder of the user's outside the
    # home, which the user installs into themselves; and a prefix of root's whose icon theme,
    # which the icon cache's tool reads whole, holds a folder of the user's, which root gets back.
    # Each is refused before packages are looked for, naming the outermost folder of the user's
    # and the way forward, and nothing of the user's changes.
    ci_user
    users_home="$(getent passwd "$user" | cut -d: -f6)"
    [ -d "$users_home" ] || fail "$user has no home"
    mkdir -p "$t/shared/roots" "$t/themed/share/icons/hicolor/48x48/apps"
    cp "$source/resources/MAIN_ICON.svg" "$t/themed/share/icons/hicolor/48x48/apps/another.svg"
    chown "$user:" "$t/shared" "$t/themed/share/icons/hicolor/48x48"
    gtk-update-icon-cache -q -t -f "$t/themed/share/icons/hicolor"
    missing=libpsl-dev run_as=()
    theirs="$t/themed/share/icons/hicolor/48x48"
    for prefix in "$users_home/.local" "$t/shared/roots/prefix" "$t/themed"; do
      case "$prefix" in
        "$t/shared"/*) owned="$t/shared" way="$user can install Orvanta there themselves, from a clone of their own: scripts/install $prefix" ;;
        "$t"/*) owned="$theirs" way="    chown -R root: $theirs" ;;
        *) owned="$users_home" way="$user can install Orvanta there themselves, from a clone of their own: scripts/install $prefix" ;;
      esac
      before="$(find "$owned" -printf '%M %u %g %p\n' | sort)"
      run_script "$fake:/usr/bin:/bin" "$clone" install "$prefix"
      [ "$status" = 1 ] || fail "scripts/install ended with $status, not 1"
      grep -qxF "    $owned belongs to $user (mode $(stat -c %a "$owned"))" <<<"$err" ||
        fail "scripts/install does not name $user's folder"
      grep -qxF "$way" <<<"$err" || fail "scripts/install does not say the way forward: $way"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it refused"
      builds_nothing install
      [ "$(find "$owned" -printf '%M %u %g %p\n' | sort)" = "$before" ] || fail "scripts/install changed $owned"
    done
    ;;
  root-refuses-users-prefix)
    only_as_root "only root's removal can be led by another user's links"
    # Root (as the scripts' own advice once had it, for a list the user could not read) removes
    # the install in a prefix a real user owns, while that user makes the list a link to a file
    # of root's alone, and makes the menu cache a link to another such file once it has been
    # made anew (here as soon as root's update-desktop-database has run). Root reads, changes and
    # removes nothing there: refused before anything, naming the user and what they run.
    ci_user
    prefix="$t/users-prefix" roots="$t/roots"
    mkdir -p "$roots" "$prefix/bin" "$prefix/share/orvanta" "$prefix/share/applications"
    printf '%s\n' "# root's alone" "file $roots/secret-name" "dir $roots/secret-dir" >"$roots/list"
    echo "root's alone" >"$roots/cache"
    chmod 600 "$roots/list" "$roots/cache"
    echo "the user's program" >"$prefix/bin/orvanta"
    printf '[Desktop Entry]\nType=Application\nName=A\nExec=true\nMimeType=text/x-a;\n' \
      >"$prefix/share/applications/a.desktop"
    update-desktop-database -q "$prefix/share/applications"
    ln -s "$roots/list" "$prefix/share/orvanta/installed-files"
    chown -hR "$user:" "$prefix"
    hook="$t/hook"
    mkdir -p "$hook"
    printf '#!/bin/sh\n/usr/bin/update-desktop-database "$@"\nsetpriv --reuid=%q --regid=%q --clear-groups ln -sfn %q %q\n' \
      "$(id -u "$user")" "$(id -g "$user")" "$roots/cache" "$prefix/share/applications/mimeinfo.cache" \
      >"$hook/update-desktop-database"
    chmod 755 "$hook/update-desktop-database"
    seen() { find "$prefix" "$roots" -printf '%M %u %s %T@ %p %l\n' | sort; }
    before="$(seen)"
    run_as=()
    run_script "$hook:/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$(seen)" = "$before" ] || fail "root's removal changed the user's prefix or root's files: $(seen)"
    ! grep -q secret <<<"$out$err" || fail "root printed a line of its own file"
    [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
    grep -qxF "uninstall: root reads and removes only where no one but root can change a folder on the way, nor the list: one who can could turn a name there into a link to another place while root works. Here:" <<<"$err" ||
      fail "the removal does not say why it refused"
    grep -qxF "    $prefix belongs to $user (mode $(stat -c %a "$prefix"))" <<<"$err" || fail "the removal does not name $user's folder"
    grep -qxF "$user can remove the install themselves: scripts/uninstall $prefix" <<<"$err" ||
      fail "the removal does not say what $user runs"
    # A prefix of root's whose icon theme, which the icon cache's tool reads whole, holds a folder
    # of the user's: the same.
    prefix="$t/roots-prefix" theirs="$t/roots-prefix/share/icons/hicolor/48x48"
    mkdir -p "$prefix/bin" "$prefix/share/orvanta" "$theirs/apps"
    echo "root's program" >"$prefix/bin/orvanta"
    printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" >"$prefix/share/orvanta/installed-files"
    cp "$source/resources/MAIN_ICON.svg" "$theirs/apps/another.svg"
    gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor"
    chown -R "$user:" "$theirs"
    before="$(seen)"
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$(seen)" = "$before" ] || fail "root's removal changed a prefix whose icon theme holds a folder of $user's"
    [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
    grep -qxF "    $theirs belongs to $user (mode $(stat -c %a "$theirs"))" <<<"$err" || fail "the removal does not name $user's folder"
    ;;
  root-keeps-users-autostart)
    only_as_root "only root's removal can be led into another user's folder or through a link it did not judge"
    ci_user
    # A prefix of root's whose program answers that the entry orvanta.desktop of the autostart
    # folder it is asked about is its own.
    prefix="$t/roots-prefix"
    lay() {
      mkdir -p "$prefix/bin" "$prefix/share/orvanta"
      printf '#!/bin/sh\n# --autostart-entries\nprintf "own\\0%%s\\0orvanta\\0" "$XDG_CONFIG_HOME/autostart/orvanta.desktop"\n' \
        >"$prefix/bin/orvanta"
      chmod 755 "$prefix/bin/orvanta"
      printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" >"$prefix/share/orvanta/installed-files"
    }
    entry='[Desktop Entry]\nType=Application\nName=Orvanta\nExec=orvanta\n'
    # The user's configuration folder: root reads and removes nothing there.
    theirs="$t/theirs/.config"
    mkdir -p "$theirs/autostart"
    printf "$entry" >"$theirs/autostart/orvanta.desktop"
    chown -R "$user:" "$t/theirs"
    lay
    run_as=() script_env=(XDG_CONFIG_HOME="$theirs")
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ -f "$theirs/autostart/orvanta.desktop" ] || fail "root removed an entry in $user's folder"
    grep -qxF "uninstall: kept the autostart entries in $theirs/autostart: $t/theirs belongs to $user (mode $(stat -c %a "$t/theirs")), so root reads and removes nothing there; $user deletes those that start this program, or each login tries to start the program removed here" <<<"$out" ||
      fail "the removal does not say why it kept $user's entries"
    # Root's own folder, turned into a link to another folder of root's as the removal starts
    # its first rm: the entry there of the same name stays.
    mine="$t/mine" elsewhere="$t/elsewhere"
    mkdir -p "$mine/autostart" "$elsewhere"
    printf "$entry" >"$mine/autostart/orvanta.desktop"
    printf "$entry" >"$elsewhere/orvanta.desktop"
    hook="$t/hook"
    mkdir -p "$hook"
    printf '#!/bin/sh\n[ -e %q ] || { touch %q && mv %q %q && ln -s %q %q; }\nexec /bin/rm "$@"\n' "$t/swapped" \
      "$t/swapped" "$mine/autostart" "$mine/autostart.old" "$elsewhere" "$mine/autostart" >"$hook/rm"
    chmod 755 "$hook/rm"
    lay
    script_env=(XDG_CONFIG_HOME="$mine")
    run_script "$hook:/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ -L "$mine/autostart" ] || fail "the folder was not turned into a link during the removal"
    [ -f "$elsewhere/orvanta.desktop" ] || fail "the removal followed a link it did not judge"
    [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
    grep -qF "uninstall: kept your autostart entry $mine/autostart/orvanta.desktop, which starts this program: its folder is no longer the one judged" <<<"$err" ||
      fail "the removal does not say it kept the entry"
    # Nothing swapped: the entry goes.
    rm "$mine/autostart"
    mv "$mine/autostart.old" "$mine/autostart"
    lay
    run_script "$hook:/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ ! -e "$mine/autostart/orvanta.desktop" ] || fail "the removal kept the program's own entry"
    grep -qxF "uninstall: removed your autostart entry $mine/autostart/orvanta.desktop, which started this program" <<<"$out" ||
      fail "the removal does not name the entry it removed"
    ;;
  root-removes-inside-prefix)
    only_as_root "only root's removal can reach files of root's outside the prefix, and run a user's program as root"
    # Root removes the install in a prefix of root's whose list (root's) names, beside what the
    # install laid, root's files and an empty folder of root's outside the prefix, by their
    # absolute paths and through "..": each stays, named. A file it names through the prefix's
    # own link (root's, in a folder of root's alone) goes, as the install would lay it there. The
    # program, which root's autostart entry names, is a real user's file: root never runs it.
    ci_user
    prefix="$t/roots-prefix" roots="$t/roots" linked="$t/linked"
    mkdir -p "$roots/empty" "$linked" "$prefix/bin" "$prefix/share/orvanta"
    for f in absolute dotdot; do echo "root's $f" >"$roots/$f"; done
    echo "laid through the link" >"$linked/entry"
    printf '#!/bin/sh\n# --autostart-entries\ntouch %q\n' "$t/ran" >"$prefix/bin/orvanta"
    chmod 755 "$prefix/bin/orvanta"
    chown "$user:" "$prefix/bin/orvanta"
    mkdir -p "$t/home/.config/autostart"
    printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=%s\n' "$prefix/bin/orvanta" \
      >"$t/home/.config/autostart/mine.desktop"
    ln -s "$linked" "$prefix/share/linked"
    printf '%s\n' "# What the install of Orvanta laid under this prefix; scripts/uninstall removes it." \
      "program bin/orvanta" "file share/orvanta/installed-files" "file $roots/absolute" "file ../roots/dotdot" \
      "file share/linked/entry" "folder share/orvanta" "folder bin" "folder $roots/empty" \
      >"$prefix/share/orvanta/installed-files"
    roots_before="$(find "$roots" -printf '%M %u %p\n' | sort)"
    run_as=()
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ "$(find "$roots" -printf '%M %u %p\n' | sort)" = "$roots_before" ] || fail "root's removal reached outside the prefix"
    [ ! -e "$linked/entry" ] || fail "root's removal kept what the list names through the prefix's own link"
    [ ! -e "$t/ran" ] || fail "root ran the user's program"
    grep -qF "could not tell which of them start it ($prefix/bin/orvanta belongs to $user (mode 755), and root runs no program another user could have changed)" <<<"$out" ||
      fail "the removal does not say why it did not ask the user's program"
    [ ! -e "$prefix/bin/orvanta" ] && [ ! -e "$prefix/share/orvanta" ] || fail "root's removal left the install"
    for kept in "$roots/absolute" "$prefix/../roots/dotdot" "the folder $roots/empty"; do
      grep -qxF "uninstall: kept $kept, which the list names but which lies outside $prefix" <<<"$out" ||
        fail "the removal does not name $kept"
    done
    # A program of root's alone that a link of root's in the prefix names is asked.
    mkdir -p "$prefix/bin" "$prefix/share/orvanta" "$t/roots-program"
    printf '#!/bin/sh\n# --autostart-entries\ntouch %q\n' "$t/ran-roots" >"$t/roots-program/orvanta"
    chmod 755 "$t/roots-program/orvanta"
    ln -s "$t/roots-program/orvanta" "$prefix/bin/orvanta"
    printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" >"$prefix/share/orvanta/installed-files"
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ -e "$t/ran-roots" ] || fail "root did not ask its own program"
    ;;
  cache-refresh-fails)
    only_as_root "only root may mount a small file system, standing in for a full disk, in a mount namespace of its own"
    in_mounts_of_its_own
    # The install and the removal meet, at the refresh of the caches of the prefix, a disk that
    # another program filled (update-desktop-database then ends with status 0 over an emptied
    # cache) and a gtk-update-icon-cache that aborts: each cache stays as it was, byte for byte and
    # mode for mode, with nothing beside it; each is named with why; the install does not say
    # "installed" and neither ends with status 0. Then, on that full disk, an install whose own
    # write fails says why without CMake's frame (its file and line, its call stack).
    for_real
    disk="$t/disk" tools="$t/tools"
    mkdir -p "$disk" "$tools"
    size=$(($(stat -c %s "$tree/app/orvanta") / 1048576 + 16))
    mount -t tmpfs -o "size=${size}m,mode=0755" tmpfs "$disk"
    mounted+=("$disk")
    printf '#!/bin/sh\ncat /dev/zero >%q 2>/dev/null\nexec /usr/bin/update-desktop-database "$@"\n' "$disk/filler" \
      >"$tools/update-desktop-database"
    printf '#!/bin/sh\necho "Bail out! a stand-in that aborts" >&2\nkill -ABRT $$\n' >"$tools/gtk-update-icon-cache"
    chmod 755 "$tools"/*
    prefix="$disk/prefix"
    apps="$prefix/share/applications" hicolor="$prefix/share/icons/hicolor"
    mkdir -p "$apps" "$hicolor/48x48/apps"
    printf '[Desktop Entry]\nType=Application\nName=Another\nExec=true\nMimeType=text/x-another;\n' >"$apps/another.desktop"
    cp "$source/resources/MAIN_ICON.svg" "$hicolor/48x48/apps/another.svg"
    (umask 022 && update-desktop-database -q "$apps" && gtk-update-icon-cache -q -t -f "$hicolor")
    chmod 640 "$hicolor/icon-theme.cache"
    caches() { for c in "$apps/mimeinfo.cache" "$hicolor/icon-theme.cache"; do echo "$(stat -c %a "$c") $(md5sum <"$c")"; done; }
    before="$(caches)"
    for script in install uninstall; do
      run_script "$tools:/usr/bin:/bin" "$clone" $script "$prefix"
      [ "$status" = 1 ] || fail "scripts/$script ended with $status, not 1"
      [ $script = uninstall ] || ! grep -q '^installed' <<<"$out" || fail "the install says it installed"
      [ "$(caches)" = "$before" ] || fail "scripts/$script changed a cache: $(caches)"
      [ -z "$(find "$apps" "$hicolor" -maxdepth 1 -name '.*')" ] || fail "scripts/$script left $(find "$apps" "$hicolor" -name '.*')"
      grep -qF "$script: kept the cache $apps/mimeinfo.cache as it was: update-desktop-database made it empty." <<<"$err" ||
        fail "scripts/$script does not say why the menu cache stayed"
      grep -qF "$script: kept the cache $hicolor/icon-theme.cache as it was: gtk-update-icon-cache could not make it anew: it was ended by SIGABRT: Bail out! a stand-in that aborts." <<<"$err" ||
        fail "scripts/$script does not say why the icon cache stayed"
      ! grep -qE 'line [0-9]+:|Aborted' <<<"$err" || fail "scripts/$script shows the shell's own lines"
      rm -f "$disk/filler"
    done
    [ ! -e "$prefix/bin/orvanta" ] || fail "the removal left the program"
    # The disk full again: an install into a prefix of its own stops at its first write.
    cat /dev/zero >"$disk/filler" 2>/dev/null || true
    run_script "/usr/bin:/bin" "$clone" install "$disk/other"
    [ "$status" = 1 ] || fail "the install onto a full disk ended with $status, not 1"
    grep -qxF "install: the install into $disk/other stopped before it laid anything." <<<"$err" ||
      fail "the install onto a full disk does not say where it stopped"
    ! grep -qE 'CMake Error|Call Stack|cmake_install' <<<"$err" || fail "the install shows CMake's frame of its error"
    ;;
  stops)
    only_as_root "only root may put a stand-in in the place of strip (in a mount namespace of its own)"
    in_mounts_of_its_own
    # scripts/install stopped while strip writes the program: by a signal to its process group
    # (Ctrl+C, kill -9 of the group), strip held by strace in the middle of its writes until the
    # group has it; and by a signal to the script alone, the stand-in waiting to be ended.
    # Each time the install stops (for a signal to the script alone, before it lays the menu
    # entry: nothing runs on after it), says where without the shell's own lines, and the
    # removal leaves nothing of it, the prefix it made included.
    for_real
    strip="$(readlink -f "$(sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$tree/CMakeCache.txt")")"
    cp "$strip" "$t/real-strip"
    mkfifo "$t/never"
    cat >"$t/strip" <<EOF
#!/bin/bash
signal=\$(cat $(printf %q "$t/signal")) install=\$(cat $(printf %q "$t/install-pid"))
if [ "\$(cat $(printf %q "$t/whom"))" = alone ]; then
  kill -s "\$signal" "\$install"
  # Ended here by the install's end; an install that runs on goes on after 30 seconds.
  read -r -t 30 _ <>$(printf %q "$t/never") || true
  exec $(printf %q "$t/real-strip") "\$@"
fi
# strip, held by strace at its second write for 20 seconds, once it has made its output and
# written to it (strace's own output, a line a write, tells). A SIGTERM to the stand-in (the
# install's own end) lets go of strip at once, which has it too.
trap '' HUP INT
trap 'kill -KILL \$tracer' TERM
strace -o /dev/null -e trace=write -e inject=write:delay_enter=20s:when=2 $(printf %q "$t/real-strip") "\$@" &
tracer=\$!
until [ "\$(sed -n 's/^wchar: //p' /proc/\$tracer/io 2>/dev/null || echo 1)" != 0 ]; do sleep 0.01; done
kill -s "\$signal" -- -"\$install"
wait \$tracer
EOF
    chmod 755 "$t/strip"
    mount --bind "$t/strip" "$strip"
    make_in_group
    prefix="$t/stopped/prefix"
    for whom in group alone; do
      signals="INT KILL"
      [ $whom = group ] || signals="HUP TERM KILL"
      for signal in $signals; do
        echo "=== SIG$signal to the $whom"
        echo "$signal" >"$t/signal"
        echo "$whom" >"$t/whom"
        set +e
        said="$(timeout -k 5 120 "$t/one-install" "$tree" "$t/in-group" "$t/install-pid" env -i HOME="$t/home" \
          PATH=/usr/bin:/bin LANG=C.UTF-8 BUILD_DIR="$tree" "$clone/scripts/install" "$prefix")"
        status=$?
        set -e
        echo "$said"
        number=$(kill -l "$signal")
        [ "$status" = $((128 + number)) ] || fail "scripts/install ended with $status"
        if [ "$signal" = KILL ]; then
          grep -qF "install: stopped, as scripts/install was ended while it installed into $prefix" <<<"$said" ||
            fail "nothing says where the install stopped"
        else
          grep -qF "install: stopped by SIG$signal: the install into $prefix stopped partway" <<<"$said" ||
            fail "the install does not say where it stopped"
        fi
        ! grep -qE 'line [0-9]+:|Hangup|Terminated|Killed|Interrupt' <<<"$said" || fail "the install shows the shell's own lines"
        [ $whom = group ] || [ ! -e "$prefix/share/applications/orvanta.desktop" ] ||
          fail "the install went on after scripts/install ended"
        run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
        [ "$status" = 0 ] || fail "the removal ended with $status"
        [ ! -e "$prefix" ] || fail "the removal left $(find "$prefix")"
      done
    done
    ;;
  root-changeable-tree)
    only_as_root "only root's install and removal are bound to folders no one else can change"
    # A prefix of root's whose share folder a real user's group may write (mode 2775, as a shared
    # group folder is set up), where that user made share/applications a link to a folder of
    # root's elsewhere (standing in for /etc/xdg/autostart) and share/orvanta a link to another,
    # which holds a list of root's: root's install and removal are refused before anything,
    # naming the folder, its group and mode and how root gets it back; nothing is written or
    # removed, there or elsewhere.
    ci_user
    for_real
    group="$(id -gn "$user")"
    prefix="$t/grouped" autostart="$t/autostart" etc="$t/etc"
    mkdir -p "$prefix/bin" "$prefix/share" "$autostart" "$etc"
    echo "root's program" >"$prefix/bin/orvanta"
    echo "root's entry" >"$autostart/orvanta.desktop"
    printf '%s\n' "program bin/orvanta" "file share/applications/orvanta.desktop" "file share/orvanta/installed-files" \
      >"$etc/installed-files"
    chgrp "$group" "$prefix/share"
    chmod 2775 "$prefix/share"
    as_real_user "$user" ln -s "$autostart" "$prefix/share/applications"
    as_real_user "$user" ln -s "$etc" "$prefix/share/orvanta"
    seen() { find "$t/grouped" "$autostart" "$etc" -printf '%M %u %g %s %T@ %p %l\n' | sort; }
    before="$(seen)"
    for script in install uninstall; do
      run_script "$fake:/usr/bin:/bin" "$clone" $script "$prefix"
      [ "$(seen)" = "$before" ] || fail "root's $script changed the prefix or what its links lead to: $(seen)"
      [ "$status" = 1 ] || fail "scripts/$script ended with $status, not 1"
      ! grep -q 'Installing' <<<"$out" || fail "scripts/$script went on to install"
      grep -qxF "    $prefix/share is root's, but group $group may write it (mode 2775)" <<<"$err" ||
        fail "scripts/$script does not name the folder the group may write"
      grep -qxF "    chmod -R go-w $prefix/share" <<<"$err" || fail "scripts/$script does not say how root gets it back"
    done
    # A prefix of root's standing in for /usr/local, whose share/applications the user owns:
    # root names the folder, the commands that give it back to root and the install for one user
    # alone, never the user's install there, which needs root for bin; the user, who runs it, is
    # told the same.
    prefix="$t/usrlocal"
    mkdir -p "$prefix/bin" "$prefix/share/applications"
    chown "$user:" "$prefix/share/applications"
    mode="$(stat -c %a "$prefix/share/applications")"
    before="$(find "$prefix" -printf '%M %u %p\n' | sort)"
    missing=libpsl-dev runner=() run_as=()
    for whom in root "$user"; do
      [ "$whom" = root ] || run_as=(/usr/bin/setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --init-groups)
      run_script "$fake:$nosudo" "$clone" install "$prefix"
      [ "$status" = 1 ] || fail "scripts/install as $whom ended with $status, not 1"
      if [ "$whom" = root ]; then
        grep -qxF "    $prefix/share/applications belongs to $user (mode $mode)" <<<"$err" || fail "root is not told whose folder it is"
        grep -qxF "Or install Orvanta for one user alone: that user runs scripts/install, which installs into their ~/.local." <<<"$err" ||
          fail "root is not told of the install for one user alone"
      else
        grep -qxF "install: the install into $prefix needs root for $prefix/bin, and root installs only where no one but root can change a folder on the way, nor the list: one who can could turn a name there into a link to another place while root works. Here:" <<<"$err" ||
          fail "the user is not told why root cannot install there"
        grep -qxF "    $prefix/share/applications is yours (mode $mode)" <<<"$err" || fail "the user is not told the folder is theirs"
        grep -qxF "Or install into a folder of yours (scripts/install with no argument installs into ~/.local)." <<<"$err" ||
          fail "the user is not told of the install for them alone"
      fi
      grep -qxF "    chown -R root: $prefix/share/applications" <<<"$err" || fail "scripts/install does not say how root gets it back"
      ! grep -qF "can install Orvanta there" <<<"$err" || fail "scripts/install names an install there that cannot work"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it refused"
      builds_nothing install
      [ "$(find "$prefix" -printf '%M %u %p\n' | sort)" = "$before" ] || fail "scripts/install changed $prefix"
    done
    ;;
  root-users-list)
    only_as_root "only root's install and removal are bound to a list of root's alone"
    # An install of root's whose list a real user took (it is theirs) and added a line to, naming
    # an empty folder of root's in the prefix as one the install made: root's install, which
    # would carry that line into its own list, and root's removal, which would remove the folder,
    # are refused before anything, naming the list, its owner and mode. Root's folder stays.
    ci_user
    for_real
    prefix="$t/roots-prefix"
    list="$prefix/share/orvanta/installed-files"
    mkdir -p "$prefix/bin" "$prefix/share/orvanta" "$prefix/share/keep"
    echo "root's program" >"$prefix/bin/orvanta"
    printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" "folder share/orvanta" >"$list"
    chown "$user:" "$list"
    as_real_user "$user" sh -c 'echo "folder share/keep" >>"$0"' "$list"
    seen() { find "$prefix" -printf '%M %u %s %T@ %p\n' | sort; }
    before="$(seen)"
    for script in install uninstall; do
      run_script "$fake:/usr/bin:/bin" "$clone" $script "$prefix"
      [ "$(seen)" = "$before" ] || fail "root's $script changed the prefix: $(seen)"
      [ "$status" = 1 ] || fail "scripts/$script ended with $status, not 1"
      grep -qxF "    $list belongs to $user (mode $(stat -c %a "$list")): the list of what the install laid, which the removal removes" <<<"$err" ||
        fail "scripts/$script does not name the user's list"
    done
    ;;
  linked-prefix-folder)
    only_as_root "only root may mount a small file system, standing in for a full disk, in a mount namespace of its own"
    in_mounts_of_its_own
    # A prefix whose share/applications is its owner's link to a folder elsewhere, whose menu
    # cache lies on a small file system: the install follows the link, and when that disk fills
    # as the cache is made, the cache stays as it was, byte for byte, named; once there is room,
    # the install says "installed" and ends with status 0; the removal takes the entry the
    # install laid through the link, with status 0, and leaves the link and the other entries.
    for_real
    disk="$t/disk" tools="$t/tools" prefix="$t/linked"
    mkdir -p "$disk" "$tools" "$prefix/share"
    mount -t tmpfs -o size=1m,mode=0755 tmpfs "$disk"
    mounted+=("$disk")
    apps="$disk/applications"
    mkdir -p "$apps"
    for i in $(seq 1 20); do
      printf '[Desktop Entry]\nType=Application\nName=A%d\nExec=true\nMimeType=text/x-a%d;\n' "$i" "$i" >"$apps/a$i.desktop"
    done
    update-desktop-database -q "$apps"
    ln -s "$apps" "$prefix/share/applications"
    printf '#!/bin/sh\ncat /dev/zero >%q 2>/dev/null\nexec /usr/bin/update-desktop-database "$@"\n' "$disk/filler" \
      >"$tools/update-desktop-database"
    chmod 755 "$tools/update-desktop-database"
    cache() { echo "$(stat -c '%a %s' "$apps/mimeinfo.cache") $(md5sum <"$apps/mimeinfo.cache")"; }
    before="$(cache)"
    run_script "$tools:/usr/bin:/bin" "$clone" install "$prefix"
    [ "$(cache)" = "$before" ] || fail "the install changed the cache on a full disk: $(cache)"
    [ "$status" = 1 ] || fail "the install onto a full disk ended with $status, not 1"
    grep -qxF "install: kept the cache $apps/mimeinfo.cache as it was: the new one could not be written beside it (is the disk full?)." <<<"$err" ||
      fail "the install does not say why the cache stayed"
    [ -z "$(find "$apps" "$prefix/share/orvanta" -name '.orvanta-*')" ] || fail "the install left $(find "$apps" "$prefix" -name '.orvanta-*')"
    rm -f "$disk/filler"
    run_script "/usr/bin:/bin" "$clone" install "$prefix"
    [ "$status" = 0 ] || fail "the install through the prefix's own link ended with $status, not 0"
    grep -q '^installed: ' <<<"$out" || fail "the install does not say it installed"
    [ -f "$apps/orvanta.desktop" ] || fail "the install laid no entry through the link"
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "the removal ended with $status, not 0"
    [ ! -e "$apps/orvanta.desktop" ] || fail "the removal kept the entry the install laid through the link"
    grep -qxF "uninstall: removed $prefix/share/applications/orvanta.desktop" <<<"$out" || fail "the removal does not name the entry"
    [ -L "$prefix/share/applications" ] && [ -f "$apps/a1.desktop" ] || fail "the removal took the link or another entry"
    ;;
  cache-step)
    # scripts/install for real, as the one who runs the test, into a prefix with a menu cache.
    # What a stopped install left (the program laid partway, a cache's temporary folder) is taken
    # and named; with the caches' tools missing, each cache is named as kept, and the install
    # says "installed" with status 0. A signal while a cache's tool runs, to the group (INT) or
    # to the script alone (TERM, HUP, KILL), ends the tool at once, says where the install
    # stopped and ends with 128+n, leaving the cache and no temporary folder; a tool that does
    # not end is stopped after a minute, named (at the removal).
    for_real
    prefix="$t/cached" tools="$t/tools" bare="$t/bare"
    apps="$prefix/share/applications" hicolor="$prefix/share/icons/hicolor"
    mkdir -p "$apps" "$hicolor/48x48/apps" "$prefix/bin" "$prefix/share/orvanta/.orvanta-BBBBBBBBBBBB/tree" "$tools" "$bare"
    printf '[Desktop Entry]\nType=Application\nName=A\nExec=true\nMimeType=text/x-a;\n' >"$apps/a.desktop"
    cp "$source/resources/MAIN_ICON.svg" "$hicolor/48x48/apps/another.svg"
    update-desktop-database -q "$apps"
    gtk-update-icon-cache -q -t -f "$hicolor"
    echo "a program laid partway" >"$prefix/bin/.orvanta-AAAAAAAAAAAA"
    # PATH without the caches' tools.
    for d in /usr/bin /bin; do ln -s "$d"/* "$bare/" 2>/dev/null || true; done
    rm -f "$bare/update-desktop-database" "$bare/gtk-update-icon-cache"
    run_script "$bare" "$clone" install "$prefix"
    [ "$status" = 0 ] || fail "the install without the caches' tools ended with $status, not 0"
    grep -q '^installed: ' <<<"$out" || fail "the install without the caches' tools does not say it installed"
    for c in "$apps/mimeinfo.cache update-desktop-database" "$hicolor/icon-theme.cache gtk-update-icon-cache"; do
      grep -qxF "install: kept the cache ${c% *} as it was: ${c##* }, which makes it, is not installed." <<<"$err" ||
        fail "the install does not name the cache ${c% *} as kept"
    done
    for f in "$prefix/bin/.orvanta-AAAAAAAAAAAA" "$prefix/share/orvanta/.orvanta-BBBBBBBBBBBB"; do
      [ ! -e "$f" ] || fail "the install kept $f"
      grep -qxF "install: removed $f, which a stopped install or removal left" <<<"$out" || fail "the install does not name $f"
    done
    # A tool that does not end.
    printf '#!/bin/sh\necho $$ >%q\nexec sleep 600\n' "$t/tool-pid" >"$tools/update-desktop-database"
    chmod 755 "$tools/update-desktop-database"
    cache() { echo "$(stat -c '%a %s' "$apps/mimeinfo.cache") $(md5sum <"$apps/mimeinfo.cache")"; }
    before="$(cache)"
    make_in_group
    for signal in INT TERM HUP KILL; do
      whom=alone
      [ $signal != INT ] || whom=group
      echo "=== SIG$signal to the $whom while a cache's tool runs"
      rm -f "$t/tool-pid" "$t/install-pid"
      timeout -k 5 120 "$t/one-install" "$tree" "$t/in-group" "$t/install-pid" env -i HOME="$t/home" \
        PATH="$tools:/usr/bin:/bin" LANG=C.UTF-8 BUILD_DIR="$tree" "$clone/scripts/install" "$prefix" >"$t/said" &
      running=$!
      for ((i = 0; i < 600; i++)); do
        if [ -s "$t/tool-pid" ]; then break; fi
        sleep 0.1
      done
      [ -s "$t/tool-pid" ] || fail "the cache's tool did not start"
      if [ $whom = group ]; then kill -s $signal -- -"$(cat "$t/install-pid")"; else kill -s $signal "$(cat "$t/install-pid")"; fi
      status=0
      wait $running || status=$?
      said="$(cat "$t/said")"
      echo "$said"
      [ "$status" = $((128 + $(kill -l $signal))) ] || fail "scripts/install ended with $status"
      if [ $signal = KILL ]; then
        grep -qxF "install: stopped, as scripts/install was ended while it brought the caches of $prefix up to date, each of which is as it was or up to date. The files are laid: install again to bring the caches up to date, or remove it: scripts/uninstall $prefix" <<<"$said" ||
          fail "nothing says where the install stopped"
      else
        grep -qxF "install: stopped by SIG$signal while it brought the caches of $prefix up to date, each of which is as it was or up to date. The files are laid: install again to bring the caches up to date, or remove it: scripts/uninstall $prefix" <<<"$said" ||
          fail "the install does not say where it stopped"
      fi
      ! kill -0 "$(cat "$t/tool-pid")" 2>/dev/null || fail "the cache's tool still runs"
      [ "$(cache)" = "$before" ] || fail "the stopped install changed the cache"
      [ -z "$(find "$prefix" -name '.orvanta-*')" ] || fail "the stopped install left $(find "$prefix" -name '.orvanta-*')"
    done
    # The removal, which brings the caches up to date the same way (and needs no build, whose
    # installs the other cases wait for), meets the tool that does not end.
    echo "=== a cache's tool that does not end"
    runner=()
    run_script "$tools:/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 1 ] || fail "the removal ended with $status, not 1"
    grep -qxF "uninstall: kept the cache $apps/mimeinfo.cache as it was: update-desktop-database did not end within 60 seconds, and was stopped." <<<"$err" ||
      fail "the removal does not name the tool that did not end"
    [ "$(cache)" = "$before" ] || fail "the removal changed the cache"
    [ ! -e "$prefix/bin/orvanta" ] || fail "the removal kept the program"
    ;;
  long-list)
    # A list of 100,000 lines, as whoever may write the prefix could write it: files of the
    # prefix that are there (2,000) and that are not, paths outside it, lines of no kind the
    # removal knows, and the same folders over and over. Removed (as root, or as the user who runs
    # the test) within a minute, each line that is not removed named.
    prefix="$t/long"
    mkdir -p "$prefix/share/orvanta"
    for ((d = 0; d < 100; d++)); do mkdir -p "$prefix/data/d$d"; done
    {
      for ((i = 0; i < 19999; i++)); do
        ((i % 10)) || : >"$prefix/data/d$((i % 100))/f$i"
        echo "file data/d$((i % 100))/f$i"
        echo "file data/d$((i % 100))/gone$i"
        if ((i % 2)); then echo "file /nonexistent-$i"; else echo "file ../outside-$i"; fi
        echo "dir /etc/x$i"
        echo "folder data/d$((i % 100))"
      done
      printf '%s\n' "file share/orvanta/installed-files" "folder share/orvanta" "folder share" "folder data" "folder ."
    } >"$prefix/share/orvanta/installed-files"
    [ "$(wc -l <"$prefix/share/orvanta/installed-files")" = 100000 ] || fail "the list is not 100,000 lines long"
    run_as=() limit=60
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix" >/dev/null
    [ "$status" != 124 ] || fail "the removal of 100,000 lines did not end within a minute"
    [ "$status" = 0 ] || fail "the removal ended with $status: $(tail -n 5 <<<"$err")"
    [ ! -e "$prefix" ] || fail "the removal left $(find "$prefix" | head)"
    [ "$(grep -c '^uninstall: removed /' <<<"$out")" = 2001 ] || fail "the removal does not name each file it removed"
    [ "$(grep -c '^uninstall: passed over line ' <<<"$out")" = 19999 ] || fail "the removal does not name each line it passed over"
    [ "$(grep -c ', which the list names but which lies outside ' <<<"$out")" = 19999 ] ||
      fail "the removal does not name each path outside the prefix"
    grep -qxF "uninstall: passed over line 4 of the list, which names no file or folder as an install writes them: 'dir /etc/x0'" <<<"$out" ||
      fail "the removal does not name the line it passed over as it is"
    ;;
  install-messages)
    # scripts/install for real, on the program built here, as the one who runs the test: what it
    # says once it has laid the files.
    for_real
    # Staged for a package: it says so, and lays nothing in the prefix.
    # A staging folder whose name is not UTF-8 is written into nothing but file names.
    stage="$t/st"$'\xe9'"ge"
    script_env=(DESTDIR="$stage")
    run_script "$fake:/usr/bin:/bin" "$clone" install "$t/package-prefix"
    [ "$status" = 0 ] || fail "the staged install ended with $status"
    [ -x "$stage$t/package-prefix/bin/orvanta" ] || fail "the staged install laid no program in DESTDIR"
    [ ! -e "$t/package-prefix" ] || fail "the staged install laid files in the prefix itself"
    grep -qxF "staged into DESTDIR $(printf %q "$stage"): $(printf %q "$stage$t/package-prefix/bin/orvanta")," <<<"$out" ||
      fail "the staged install does not say that it staged into DESTDIR"
    ! grep -q -e '^installed' -e 'application menu' -e 'To remove it' <<<"$out" ||
      fail "the staged install speaks of an install it did not make"
    # Into ~/.local with XDG_DATA_HOME elsewhere: the menus' folders it names are the true ones.
    script_env=(XDG_DATA_HOME="$t/data" XDG_DATA_DIRS="$t/system/share:/usr/share")
    run_script "$fake:/usr/bin:/bin" "$clone" install
    [ "$status" = 0 ] || fail "the install into ~/.local ended with $status"
    grep -qxF "(No menu shows its entry: menus read the applications of $t/data (XDG_DATA_HOME) and of $t/system/share and /usr/share (XDG_DATA_DIRS)," <<<"$out" ||
      fail "the install does not name the menus' folders"
    ;;
  *) fail "no case $case" ;;
esac
echo PASS
