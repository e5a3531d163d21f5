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
#   stops before looking for packages, saying why and what mends it (chown -R from the outermost
#   folder that is not the user's, chmod u+w for the user's own, never root's install into the
#   user's folder), and builds and lays nothing.
# prefix-not-writable: scripts/install into a prefix in a folder of root's, and scripts/uninstall
#   of an install in a folder the user may not write, with no sudo at hand: each stops before
#   anything else, saying why and what root would run; nothing is built and nothing removed.
# install-messages: scripts/install for real (the tree built here standing in for its build)
#   staged into DESTDIR says it staged the files there, and lays nothing in the prefix; into
#   ~/.local with XDG_DATA_HOME and XDG_DATA_DIRS elsewhere it names the folders menus read.
# root-into-users-folder (root only): root's install into a real user's ~/.local, and into a
#   prefix under that user's folder, is refused before anything, naming the user and what they
#   run; nothing of theirs changes.
# root-removes-inside-prefix (root only): root's removal of an install in a real user's prefix
#   whose list names root's files outside it (absolute, through "..", through a link, through a
#   folder the user turns into a link while the removal runs) removes the install, keeps and
#   names each of root's, says first that the list is the user's, and runs no program of the
#   user's to judge root's autostart entries (one of root's named by the user's link it runs by
#   its own path).
set -euo pipefail
case=$1 source=$2 program=$3
# shellcheck source-path=SCRIPTDIR source=root-cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/root-cases.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
t="$(mktemp -d)"
trap 'chmod -R u+w "$t" 2>/dev/null; rm -rf "$t"' EXIT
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
  timeout -k 5 120 ${runner[@]+"${runner[@]}"} setsid -w ${run_as[@]+"${run_as[@]}"} env -i HOME="$t/home" PATH="$path" \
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
    destdir="$home/st;age" refused "$home/p" 2 "DESTDIR '$home/st;age' holds a backslash, a semicolon"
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
      grep -q "Have root run: scripts/uninstall $locked/installed\$" <<<"$err" ||
        fail "scripts/uninstall does not say what root would run"
      [ -f "$locked/installed/bin/orvanta" ] && [ -f "$locked/installed/share/orvanta/installed-files" ] ||
        fail "scripts/uninstall removed part of the install"
      ! grep -q 'removed' <<<"$out" || fail "scripts/uninstall says it removed something"
    done
    ;;
  root-into-users-folder)
    only_as_root "only root can install as root into a folder of another user"
    # Root (an administrator helping) installs into a folder of a real user: the user's own
    # ~/.local, and a prefix under a folder of root's inside a folder of the user's outside the
    # home. Each is refused before packages are looked for, naming the user and what they run
    # themselves, and nothing of the user's changes.
    ci_user
    users_home="$(getent passwd "$user" | cut -d: -f6)"
    [ -d "$users_home" ] || fail "$user has no home"
    mkdir -p "$t/shared/roots"
    chown "$user:" "$t/shared"
    missing=libpsl-dev run_as=()
    for prefix in "$users_home/.local" "$t/shared/roots/prefix"; do
      case "$prefix" in "$t"/*) owned="$t/shared" ;; *) owned="$users_home" ;; esac
      before="$(find "$owned" -printf '%M %u %g %p\n' | sort)"
      run_script "$fake:/usr/bin:/bin" "$clone" install "$prefix"
      [ "$status" = 1 ] || fail "scripts/install ended with $status, not 1"
      grep -q "belongs to $user: files root installs there would be ones $user could" <<<"$err" ||
        fail "scripts/install does not refuse naming $user"
      grep -qF "$user can install Orvanta there, from a clone of their own: scripts/install $prefix" <<<"$err" ||
        fail "scripts/install does not say what $user runs"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it refused"
      builds_nothing install
      [ "$(find "$owned" -printf '%M %u %g %p\n' | sort)" = "$before" ] || fail "scripts/install changed $owned"
    done
    ;;
  root-removes-inside-prefix)
    only_as_root "only root's removal can reach files the user who wrote the list may not remove"
    # Root removes the install in a prefix of a real user's, whose list names, beside what the
    # install laid, root's files and an empty folder of root's outside the prefix: by their
    # absolute paths, through "..", through a link the user made in the prefix to a folder of
    # root's, and through a folder of the user's that the user turns into such a link once the
    # list is read (here as the removal starts its first rm). Root's stay, each named; the
    # install goes; root is told first that the list is the user's. The user's program, which
    # root's autostart entry names, is never run by root.
    ci_user
    prefix="$t/users-prefix" roots="$t/roots"
    mkdir -p "$roots/empty" "$prefix/bin" "$prefix/share/orvanta" "$prefix/share/swapped"
    for f in absolute dotdot linked swapped; do echo "root's $f" >"$roots/$f"; done
    echo "the user's" >"$prefix/share/swapped/swapped"
    printf '#!/bin/sh\n# --autostart-entries\ntouch %q\n' "$t/ran" >"$prefix/bin/orvanta"
    chmod 755 "$prefix/bin/orvanta"
    mkdir -p "$t/home/.config/autostart"
    printf '[Desktop Entry]\nType=Application\nName=Mine\nExec=%s\n' "$prefix/bin/orvanta" \
      >"$t/home/.config/autostart/mine.desktop"
    ln -s "$roots" "$prefix/share/roots"
    printf '%s\n' "# What the install of Orvanta laid under this prefix; scripts/uninstall removes it." \
      "program bin/orvanta" "file share/orvanta/installed-files" "file $roots/absolute" "file ../roots/dotdot" \
      "file share/roots/linked" "file share/swapped/swapped" "folder share/orvanta" "folder bin" \
      "folder $roots/empty" >"$prefix/share/orvanta/installed-files"
    chown -hR "$user:" "$prefix"
    hook="$t/hook"
    mkdir -p "$hook"
    printf '#!/bin/sh\n[ -e %q ] || { touch %q && mv %q %q && ln -s %q %q; }\nexec /bin/rm "$@"\n' "$t/swapped" \
      "$t/swapped" "$prefix/share/swapped" "$prefix/share/swapped.old" "$roots" "$prefix/share/swapped" >"$hook/rm"
    chmod 755 "$hook/rm"
    roots_before="$(find "$roots" -printf '%M %u %p\n' | sort)"
    run_as=()
    run_script "$hook:/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ -L "$prefix/share/swapped" ] || fail "the folder was not turned into a link during the removal"
    [ "$(find "$roots" -printf '%M %u %p\n' | sort)" = "$roots_before" ] || fail "root's removal reached outside the prefix"
    [ ! -e "$t/ran" ] || fail "root ran the user's program"
    grep -qF "could not tell which of them start it ($prefix/bin/orvanta is not root's alone" <<<"$out" ||
      fail "the removal does not say why it did not ask the user's program"
    [ ! -e "$prefix/bin/orvanta" ] && [ ! -e "$prefix/share/orvanta" ] || fail "root's removal left the install"
    first="$(grep -n . <<<"$out" | head -n 1)"
    [[ "$first" == "1:uninstall: the list $prefix/share/orvanta/installed-files may have been written by $user, not only by root:" ]] ||
      fail "root is not told first that the list is $user's"
    for kept in "$roots/absolute" "$prefix/../roots/dotdot" "$prefix/share/roots/linked" "$prefix/share/swapped/swapped" \
      "the folder $roots/empty"; do
      grep -qxF "uninstall: kept $kept, which the list names but which lies outside $prefix" <<<"$out" ||
        fail "the removal does not name $kept"
    done
    # A program of root's alone that the user's link names is asked, by its own path: the user
    # cannot point the link elsewhere once root has judged what it named.
    mkdir -p "$prefix/bin" "$prefix/share/orvanta" "$t/roots-program"
    printf '#!/bin/sh\n# --autostart-entries\necho "$0" >%q\n' "$t/ran-as" >"$t/roots-program/orvanta"
    chmod 755 "$t/roots-program/orvanta"
    ln -s "$t/roots-program/orvanta" "$prefix/bin/orvanta"
    printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" >"$prefix/share/orvanta/installed-files"
    chown -hR "$user:" "$prefix"
    run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
    [ "$status" = 0 ] || fail "scripts/uninstall ended with $status, not 0"
    [ "$(cat "$t/ran-as" 2>/dev/null)" = "$t/roots-program/orvanta" ] ||
      fail "root did not ask the program by its own path, but as: $(cat "$t/ran-as" 2>/dev/null)"
    ;;
  install-messages)
    # scripts/install for real, on the program built here (a stand-in for scripts/build: the
    # tree is built), as the one who runs the test: what it says once it has laid the files.
    tree="$(dirname "$program")"
    until [ -f "$tree/CMakeCache.txt" ]; do tree="$(dirname "$tree")"; done
    printf '#!/bin/sh\nexit 0\n' >"$clone/scripts/build"
    # One install at a time into the tree, whose list of installed files is put back as it was
    # (the program's window tests install from it too).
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
    # Staged for a package: it says so, and lays nothing in the prefix.
    script_env=(DESTDIR="$t/stage")
    run_script "$fake:/usr/bin:/bin" "$clone" install "$t/package-prefix"
    [ "$status" = 0 ] || fail "the staged install ended with $status"
    [ -x "$t/stage$t/package-prefix/bin/orvanta" ] || fail "the staged install laid no program in DESTDIR"
    [ ! -e "$t/package-prefix" ] || fail "the staged install laid files in the prefix itself"
    grep -qxF "staged into DESTDIR $t/stage: $t/stage$t/package-prefix/bin/orvanta," <<<"$out" ||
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
