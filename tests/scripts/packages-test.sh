#!/usr/bin/env bash
# The scripts a user starts (scripts/run, scripts/install, scripts/test, scripts/uninstall,
# scripts/package), as they install packages and act for the user who runs them. apt-get, sudo
# and dpkg-query are stand-ins on PATH where a case says so. Run as root, a case runs the install
# and removal as an ordinary user who owns root's files (a user namespace that maps root to
# another user), as those scripts refuse root.
#
#   packages-test.sh CASE SOURCE_DIR PROGRAM
#
# program-list: with every package missing, what scripts/run and scripts/install ask apt-get
#   for is the same list, scripts/package asks for the package's besides, scripts/test for every
#   section, and every package of the program's list is one the build or the program uses
#   (program-packages.py tells how).
# stop-without-sudo: a package is missing and neither root nor sudo is at hand (sudo is not
#   installed, or it refuses the user; no terminal to ask on): scripts/run, scripts/install and
#   scripts/test stop at once, naming the package and the command that installs it, and build
#   nothing.
# help: --help and -h print how to use scripts/install and scripts/uninstall and end with status
#   0; an option neither knows ends with status 2, naming it; neither builds nor installs.
# refuses-root: root, and a user through sudo (SUDO_USER and SUDO_UID set as sudo sets them:
#   sudo itself is not needed), running scripts/install or scripts/uninstall are refused before
#   anything, with the package's commands named; no package is looked for, nothing is built, made
#   or removed. As a user who is not root, root is a user namespace's.
# refused-before-build: scripts/install into a prefix that is a file, one whose bin is a file,
#   the user's ~/.local whose share/applications is root's (or the user's but not writable),
#   root's folders one inside another in a prefix of the user's, a folder of the user's outside
#   the home that the user may not write, a prefix on a file system mounted noexec, a prefix
#   holding a backslash or bytes that are not UTF-8, and with DESTDIR set: each stops before
#   looking for packages, saying why and what works (chmod u+w for the user's own folder, the
#   package for every user, no chown or chmod of anything not the user's), and builds and lays
#   nothing.
# prefix-not-writable: scripts/install into a prefix in a folder of root's, and scripts/uninstall
#   of an install in a folder the user may not write: each stops before anything else, saying
#   why and what works (the package for every user; for folders of the user's own, how the user
#   opens them); nothing is built and nothing removed.
# install-messages: scripts/install for real (the tree built here standing in for its build) into
#   ~/.local with XDG_DATA_HOME and XDG_DATA_DIRS elsewhere names the folders menus read.
# long-list: scripts/uninstall of a list of 100,000 lines (files there and not, paths outside the
#   prefix, lines of no kind it knows, folders named again and again) ends within a minute,
#   having removed what is inside and named every other line.
# cache-step: scripts/install for real takes what a stopped install left, names each cache it
#   keeps for a missing tool and says "installed"; a signal while a cache's tool runs (INT to the
#   group, TERM, HUP and KILL to the script) ends the tool at once, says where the install
#   stopped, with 128+n, the cache as it was and no temporary folder left.
# removal-stopped: scripts/uninstall stopped while a cache's tool runs (INT to its group, TERM to
#   it alone) says where it stopped, with 128+n; the next removal removes what is left, and the
#   prefix is as it was before the install.
# cache-tool-bound: at the removal, a cache's tool that does not end and whose child keeps its
#   output open is ended with that child within the bound (a minute) and named; the removal
#   waits for nothing after it.
# two-installs: two installs at once into one prefix: the second waits for the first, saying so,
#   and takes nothing of it; both end with status 0 and the install is whole.
# package-in-users-clone (root only): scripts/package run by root, or through sudo, in a clone a
#   user owns builds nothing and names what the clone's owner runs.
# linked-prefix-folder (root only): a prefix whose share/applications is its owner's link to a
#   folder on a small file system: the cache there stays byte for byte when the disk fills; the
#   install says "installed" with status 0 once there is room; the removal takes the entry laid
#   through the link, with status 0.
# cache-refresh-fails (root only): the install and the removal meet a full disk at the refresh of
#   the caches of the prefix: each cache stays as it was, each is named with why in words that
#   say the disk is full, "installed" is not said and neither ends with status 0; an install onto
#   a full disk says why it stopped without CMake's frame.
# stops (root only): scripts/install stopped while strip writes the program, by a signal to its
#   process group (INT, KILL) or to the script alone (HUP, TERM, KILL): it says where
#   it stopped, without the shell's own lines, nothing runs on after it, and the removal leaves
#   nothing.
set -euo pipefail
case=$1 source=$2 program=$3
# shellcheck source-path=SCRIPTDIR source=root-cases.sh
. "$(dirname "${BASH_SOURCE[0]}")/root-cases.sh"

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
# A user who is not root and owns what the one who runs the test owns: for root, root mapped to
# another user in a user namespace of its own (whose rights are that user's: the scripts refuse
# root); for anyone else, that one.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(unshare --map-user=4242 --map-group=4242); fi
run_as=(${as_user[@]+"${as_user[@]}"}) script_env=() runner=() build_dir=""
run_script() {
  local path=$1 clone=$2 script=$3
  shift 3
  rm -rf "$t/build" "$t/out" "$t/err"
  # Whoever runs apt-get writes down what it asked for.
  : >"$t/apt.log"
  chmod 666 "$t/apt.log"
  mkdir -p "$t/home"
  [[ " ${run_as[*]-} " != *" --reuid=65534 "* ]] || chown 65534:65534 "$t/home"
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
cp -r "$source/scripts" "$source/packaging" "$source/CMakeLists.txt" "$clone/"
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
  run_as=(${as_owner[@]+"${as_owner[@]}"}) runner=("$t/one-install" "$tree") build_dir="$tree" missing=""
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

# Runs the command given (through $t/in-group, whose file of the process group's id is
# $t/script-pid), and once a cache's tool has started (the stand-in writes $t/tool-pid), sends
# signal $1 to the script: to its process group for INT (Ctrl+C), to it alone otherwise. Sets
# status and said.
stop_while_tool_runs() {
  local signal=$1 running i
  shift
  rm -f "$t/tool-pid" "$t/script-pid"
  timeout -k 5 120 "$@" >"$t/said" &
  running=$!
  for ((i = 0; i < 600; i++)); do
    if [ -s "$t/tool-pid" ]; then break; fi
    sleep 0.1
  done
  [ -s "$t/tool-pid" ] || fail "the cache's tool did not start"
  if [ "$signal" = INT ]; then kill -s INT -- -"$(cat "$t/script-pid")"; else kill -s "$signal" "$(cat "$t/script-pid")"; fi
  status=0
  wait $running || status=$?
  said="$(cat "$t/said")"
  echo "$said"
}

# Runs what follows as user $1 (a name).
as_real_user() {
  local name=$1
  shift
  setpriv --reuid="$(id -u "$name")" --regid="$(id -g "$name")" --init-groups -- "$@"
}

# Makes prefix $1 a system's with another program's menu entry and the menu cache of it.
menu_cache_in() {
  mkdir -p "$1/share/applications"
  printf '[Desktop Entry]\nType=Application\nName=A\nExec=true\nMimeType=text/x-a;\n' >"$1/share/applications/a.desktop"
  update-desktop-database -q "$1/share/applications"
}

# Fails unless the script said each text given on its standard error.
says() {
  local text
  for text in "$@"; do LC_ALL=C grep -qF -- "$text" <<<"$err" || fail "the script does not say: $text"; done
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
    for script in run install package test; do
      args=()
      [ $script = install ] && args=("$t/home/prefix")
      run_script "$fake:/usr/bin:/bin" "$clone" $script "${args[@]}"
      [ "$status" != 0 ] || fail "scripts/$script went on although apt-get failed"
      builds_nothing $script
      grep -E '(^| )install( |$)' "$t/apt.log" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' -e '^$' | sort -u \
        >"$t/asked-$script" || true
    done
    section program >"$t/program"
    (section program; section package) | sort -u >"$t/packaged"
    (section program; section package; section tests) | sort -u >"$t/all"
    cmp -s "$t/asked-run" "$t/program" || fail "scripts/run asks for other packages than the program's list: $(diff "$t/program" "$t/asked-run")"
    cmp -s "$t/asked-install" "$t/asked-run" || fail "scripts/install and scripts/run ask for different packages"
    cmp -s "$t/asked-package" "$t/packaged" ||
      fail "scripts/package does not ask for the program's and the package's lists: $(diff "$t/packaged" "$t/asked-package")"
    cmp -s "$t/asked-test" "$t/all" || fail "scripts/test does not ask for every list: $(diff "$t/all" "$t/asked-test")"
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
        # Root mounts in a mount namespace of its own; another user in a user namespace too, as
        # its root, and runs the script as themselves again, in a user namespace inside it.
        if [ "$(id -u)" -eq 0 ]; then
          runner=(unshare -m sh -c 'mount -t tmpfs -o noexec,mode=0777 tmpfs "$0" && exec "$@"' "$home/noexec")
        else
          runner=(unshare -r -m sh -c 'mount -t tmpfs -o noexec,mode=0777 tmpfs "$0" && uid=$1 gid=$2 && shift 2 &&
            exec unshare --map-user="$uid" --map-group="$gid" "$@"' "$home/noexec" "$(id -u)" "$(id -g)")
        fi
      fi
      run_script "$fake:$nosudo" "$clone" install ${args[@]+"${args[@]}"}
      [ "$status" = "$wanted" ] || fail "scripts/install ended with $status, not $wanted"
      for text in "$@"; do
        if [ "$text" = --not ]; then
          must=0
        elif [ $must = 1 ]; then
          says "$text"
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
    # A staged install is a package's: scripts/package makes it.
    destdir="$home/stage" refused "$home/p" 2 "install: DESTDIR is set: a staged install is a package's, and scripts/package makes"
    noexec=1 refused "$home/noexec/prefix" 1 "$home/noexec is on a file system mounted noexec: the program could not start"
    # The user's own folder is the user's to open; nothing asks for sudo or root.
    refused "$t/mine/prefix" 1 "$t/mine is yours, but you may not write it" "    chmod u+w $t/mine" --not sudo "root run"
    if [ ${#as_user[@]} -gt 0 ]; then
      # Root's folders in the user's prefix, as an install run as root left them: named with their
      # owner and what works, never a command that changes what is not the user's.
      refused "" 1 "install: $home/.local/share/applications is not yours to write: it belongs to root (mode 755)." \
        "scripts/install works for you alone, in folders of yours" "then
sudo apt install ./build/orvanta_" --not chown "chmod" "root run"
      refused "$home/nested" 1 "$home/nested/bin is not yours to write: it belongs to root" \
        "$home/nested/share/icons/hicolor/scalable/apps is not yours to write: it belongs to root" \
        "$home/nested/share/orvanta is not yours to write: it belongs to root" --not chown "chmod"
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
      grep -qF "Orvanta comes as a Debian package: scripts/package, then" <<<"$err" ||
        fail "scripts/install does not name the package for every user"
      ! grep -qE "sudo scripts|root run|chown" <<<"$err" || fail "scripts/install asks root to run a script or change a folder"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it found out about the prefix"
      builds_nothing install
      [ ! -e "$new" ] || fail "scripts/install made $new"

      run_script "${kind#*|}" "$clone" uninstall "$locked/installed"
      [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
      if [ ${#as_user[@]} -gt 0 ]; then
        grep -qxF "uninstall: $locked/installed/bin is not yours to write: it belongs to root (mode 555)." <<<"$err" ||
          fail "scripts/uninstall does not say whose the folder is"
        ! grep -qE "sudo scripts|root run|chown" <<<"$err" || fail "scripts/uninstall asks root to run a script or change a folder"
      else
        # The test's own folders, which are the user's to mend, not root's to write into.
        grep -qxF "    chmod u+w $locked/installed/bin $locked/installed/share/orvanta" <<<"$err" ||
          fail "scripts/uninstall does not say how the user mends their own folders"
        ! grep -qE "root run|chown" <<<"$err" || fail "scripts/uninstall asks root to write into the user's folders"
      fi
      [ -f "$locked/installed/bin/orvanta" ] && [ -f "$locked/installed/share/orvanta/installed-files" ] ||
        fail "scripts/uninstall removed part of the install"
      ! grep -q 'removed' <<<"$out" || fail "scripts/uninstall says it removed something"
    done
    ;;
  cache-refresh-fails)
    only_as_root "only root may mount a small file system, standing in for a full disk, in a mount namespace of its own"
    in_mounts_of_its_own
    # The install and the removal meet, at the refresh of the caches of the prefix, a disk that
    # another program filled (update-desktop-database then ends with status 0 over an emptied
    # cache, and gtk-update-icon-cache aborts, saying "gtk-update-icon-cache: **" first): each
    # cache stays as it was, byte for byte and mode for mode, with nothing beside it; each is named
    # with why, the full disk; the install does not say "installed" and neither ends with status
    # 0. Then, on that full disk, an install whose own write fails says why without CMake's frame
    # (its file and line, its call stack).
    for_real
    disk="$t/disk" tools="$t/tools"
    mkdir -p "$disk" "$tools"
    size=$(($(stat -c %s "$tree/app/orvanta") / 1048576 + 16))
    mount -t tmpfs -o "size=${size}m,mode=0755" tmpfs "$disk"
    mounted+=("$disk")
    printf '#!/bin/sh\ncat /dev/zero >%q 2>/dev/null\nexec /usr/bin/update-desktop-database "$@"\n' "$disk/filler" \
      >"$tools/update-desktop-database"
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
      full="as the disk that holds $prefix/share/orvanta is full"
      grep -qxF "$script: kept the cache $apps/mimeinfo.cache as it was: update-desktop-database made it empty, $full." <<<"$err" ||
        fail "scripts/$script does not say why the menu cache stayed"
      grep -qF "$script: kept the cache $hicolor/icon-theme.cache as it was: gtk-update-icon-cache could not make it anew, $full (" <<<"$err" ||
        fail "scripts/$script does not say why the icon cache stayed"
      ! grep -qF ': gtk-update-icon-cache: **' <<<"$err" || fail "scripts/$script gives the tool's first line as why"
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
        said="$(timeout -k 5 120 "$t/one-install" "$tree" "$t/in-group" "$t/install-pid" ${as_owner[@]+"${as_owner[@]}"} \
          env -i HOME="$t/home" PATH=/usr/bin:/bin LANG=C.UTF-8 BUILD_DIR="$tree" "$clone/scripts/install" "$prefix")"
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
    grep -qxF "install: kept the cache $apps/mimeinfo.cache as it was: the new one could not be written beside it, as the disk that holds $apps is full." <<<"$err" ||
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
    # stopped and ends with 128+n, leaving the cache and no temporary folder.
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
      stop_while_tool_runs $signal "$t/one-install" "$tree" "$t/in-group" "$t/script-pid" ${as_owner[@]+"${as_owner[@]}"} \
        env -i HOME="$t/home" PATH="$tools:/usr/bin:/bin" LANG=C.UTF-8 BUILD_DIR="$tree" "$clone/scripts/install" "$prefix"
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
    ;;
  removal-stopped)
    # An install for real into a prefix the install makes, with the menu and icon caches of a
    # system; the removal is stopped while a cache's tool runs (a stand-in that does not end), by
    # Ctrl+C (INT to its process group) or by kill (TERM to the script alone): it says where it
    # stopped and ends with 128+n, the tool ended. The next removal, with the caches' tools,
    # removes what is left: nothing of Orvanta stays, and the prefix is gone as it came.
    for_real
    make_in_group
    tools="$t/tools"
    mkdir -p "$tools"
    printf '#!/bin/sh\necho $$ >%q\nexec sleep 600\n' "$t/tool-pid" >"$tools/update-desktop-database"
    chmod 755 "$tools/update-desktop-database"
    for signal in INT TERM; do
      whom=alone
      [ $signal != INT ] || whom=group
      echo "=== SIG$signal to the $whom while the removal's cache tool runs"
      prefix="$t/stopped-$signal/prefix"
      menu_cache_in "$prefix"
      mkdir -p "$prefix/share/icons/hicolor/48x48/apps"
      cp "$source/resources/MAIN_ICON.svg" "$prefix/share/icons/hicolor/48x48/apps/another.svg"
      gtk-update-icon-cache -q -t -f "$prefix/share/icons/hicolor"
      before="$(cd "$t/stopped-$signal" && find . ! -name '*.cache' | sort)"
      run_script "/usr/bin:/bin" "$clone" install "$prefix"
      [ "$status" = 0 ] || fail "the install ended with $status"
      stop_while_tool_runs $signal "$t/in-group" "$t/script-pid" ${as_owner[@]+"${as_owner[@]}"} env -i HOME="$t/home" \
        PATH="$tools:/usr/bin:/bin" LANG=C.UTF-8 "$clone/scripts/uninstall" "$prefix"
      [ "$status" = $((128 + $(kill -l $signal))) ] || fail "scripts/uninstall ended with $status"
      grep -qxF "uninstall: stopped by SIG$signal while it brought the caches of $prefix up to date, each of which is as it was or up to date; what is left of the install is listed in $prefix/share/orvanta/installed-files: scripts/uninstall $prefix again removes it." <<<"$said" ||
        fail "the removal does not say where it stopped"
      ! kill -0 "$(cat "$t/tool-pid")" 2>/dev/null || fail "the cache's tool still runs"
      run_script "/usr/bin:/bin" "$clone" uninstall "$prefix"
      [ "$status" = 0 ] || fail "the second removal ended with $status"
      ! grep -q "nothing to remove" <<<"$out" || fail "the second removal found nothing to remove"
      [ "$(cd "$t/stopped-$signal" && find . ! -name '*.cache' | sort)" = "$before" ] ||
        fail "the removals left $(cd "$t/stopped-$signal" && find . | sort)"
      [ -z "$(find "$t/stopped-$signal" -name '.orvanta-*')" ] || fail "the removals left a temporary folder"
    done
    ;;
  cache-tool-bound)
    # The removal meets a menu cache tool that does not end, and whose child, which keeps the
    # tool's standard error open, shrugs off SIGTERM: the tool and its child are ended within the
    # bound (a minute, and some for a busy machine: far less than the child's own ten minutes),
    # the tool is named, the cache stays as it was, and the rest is removed.
    for_real
    prefix="$t/bounded" tools="$t/tools"
    apps="$prefix/share/applications"
    mkdir -p "$tools"
    menu_cache_in "$prefix"
    run_script "/usr/bin:/bin" "$clone" install "$prefix"
    [ "$status" = 0 ] || fail "the install ended with $status"
    printf '#!/bin/sh\n(trap "" TERM; echo $$ >%q; exec sleep 600) &\nexec sleep 600\n' "$t/child-pid" \
      >"$tools/update-desktop-database"
    chmod 755 "$tools/update-desktop-database"
    cache() { echo "$(stat -c '%a %s' "$apps/mimeinfo.cache") $(md5sum <"$apps/mimeinfo.cache")"; }
    before="$(cache)"
    runner=()
    start=$SECONDS
    limit=150 run_script "$tools:/usr/bin:/bin" "$clone" uninstall "$prefix"
    took=$((SECONDS - start))
    [ "$status" != 124 ] || fail "the removal did not end within 150 seconds"
    [ "$status" = 1 ] || fail "the removal ended with $status, not 1"
    [ $took -lt 120 ] || fail "the removal took $took seconds"
    grep -qxF "uninstall: kept the cache $apps/mimeinfo.cache as it was: update-desktop-database did not end within 60 seconds, and was stopped with all it started." <<<"$err" ||
      fail "the removal does not name the tool that did not end"
    child="$(cat "$t/child-pid" 2>/dev/null)" || fail "the tool's child did not start"
    ! kill -0 "$child" 2>/dev/null || fail "the tool's child still runs"
    [ "$(cache)" = "$before" ] || fail "the removal changed the cache"
    [ ! -e "$prefix/bin/orvanta" ] || fail "the removal kept the program"
    ;;
  two-installs)
    # Two installs at once into one prefix, whose menu cache's tool keeps the first in its cache
    # step until the second has started: the second says it waits for the first, and takes none
    # of its files (the first's temporary folder of the cache's refresh); both end with status 0,
    # and the install is whole. (Alone in the tree meanwhile, for its list of installed files.)
    for_real
    prefix="$t/shared" tools="$t/tools"
    mkdir -p "$tools"
    menu_cache_in "$prefix"
    mkfifo "$t/go"
    # The first run's tool waits for the word to go on; the second's goes on at once.
    {
      echo '#!/bin/sh'
      printf 'if mkdir %q 2>/dev/null; then\n' "$t/first-tool"
      printf '  echo started >%q\n  read -r _ <%q\nfi\n' "$t/first-started" "$t/go"
      echo 'exec /usr/bin/update-desktop-database "$@"'
    } >"$tools/update-desktop-database"
    chmod 755 "$tools/update-desktop-database"
    exec 8>>"$tree/install-test.lock"
    flock 8
    saved="$(mktemp)"
    had=0
    [ ! -f "$tree/install_manifest.txt" ] || { had=1 && cp "$tree/install_manifest.txt" "$saved"; }
    one_install() {
      timeout -k 5 150 setsid -w ${as_owner[@]+"${as_owner[@]}"} env -i HOME="$t/home" PATH="$tools:/usr/bin:/bin" \
        LANG=C.UTF-8 BUILD_DIR="$tree" "$clone/scripts/install" "$prefix" </dev/null >"$t/out-$1" 2>&1 8>&-
    }
    one_install first &
    first=$!
    for ((i = 0; i < 600; i++)); do
      if [ -s "$t/first-started" ]; then break; fi
      sleep 0.1
    done
    [ -s "$t/first-started" ] || fail "the first install did not reach its cache step: $(cat "$t/out-first")"
    one_install second &
    second=$!
    for ((i = 0; i < 600; i++)); do
      if grep -q "waiting" "$t/out-second" || ! kill -0 $second 2>/dev/null; then break; fi
      sleep 0.1
    done
    echo go >"$t/go"
    status_first=0 status_second=0
    wait $first || status_first=$?
    wait $second || status_second=$?
    if [ $had = 1 ]; then cp "$saved" "$tree/install_manifest.txt"; else rm -f "$tree/install_manifest.txt"; fi
    rm -f "$saved"
    exec 8>&-
    printf -- '--- first: exit %s\n%s\n--- second: exit %s\n%s\n' "$status_first" "$(cat "$t/out-first")" \
      "$status_second" "$(cat "$t/out-second")"
    [ "$status_first" = 0 ] || fail "the first install ended with $status_first"
    [ "$status_second" = 0 ] || fail "the second install ended with $status_second"
    grep -qxF "install: another install or removal in $prefix is running: waiting for it to end." "$t/out-second" ||
      fail "the second install does not say it waits"
    ! grep -q "which a stopped install or removal left" "$t/out-second" || fail "the second install took the first's files"
    for f in bin/orvanta share/applications/orvanta.desktop share/icons/hicolor/scalable/apps/orvanta.svg \
      share/orvanta/installed-files; do
      [ -f "$prefix/$f" ] || fail "the install lacks $f"
    done
    [ -z "$(find "$prefix" -name '.orvanta-*')" ] || fail "the installs left $(find "$prefix" -name '.orvanta-*')"
    ;;
  refuses-root)
    # Root, and a user through sudo (sudo sets SUDO_USER, SUDO_UID and SUDO_GID, and runs the
    # command as root; it need not be installed for that), run scripts/install and
    # scripts/uninstall: refused before anything, naming the package's commands. As a user who
    # is not root, root is that of a user namespace of the test's own.
    missing="*"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(unshare -r)
    home="$t/home"
    mkdir -p "$home/.local/share/orvanta" "$home/.local/bin"
    printf '%s\n' "program bin/orvanta" "file share/orvanta/installed-files" >"$home/.local/share/orvanta/installed-files"
    echo "a program" >"$home/.local/bin/orvanta"
    before="$(find "$home" -printf '%M %p\n' | sort)"
    deb="./build/orvanta_$(sed -n 's/^project(Orvanta VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")_$(dpkg --print-architecture).deb"
    for who in root sudo; do
      script_env=()
      [ $who = root ] || script_env=(SUDO_USER=ann SUDO_UID=1234 SUDO_GID=1234 SUDO_COMMAND=/bin/bash)
      for script in install uninstall; do
        run_as=(${as_root[@]+"${as_root[@]}"})
        run_script "$fake:/usr/bin:/bin" "$clone" $script
        [ "$status" = 1 ] || fail "scripts/$script as $who ended with $status, not 1"
        if [ $who = root ]; then
          says "$script: run as root: scripts/$script works for one user alone"
        else
          says "$script: run through sudo: scripts/$script works for you alone, as you"
        fi
        if [ $script = install ]; then
          says $'\n    scripts/package\n' $'\n    sudo apt install '"$deb"$'\n'
        else
          says $'\n    sudo apt remove orvanta\n'
        fi
        [ ! -s "$t/apt.log" ] || fail "scripts/$script looked for packages"
        builds_nothing $script
        [ "$(find "$home" -printf '%M %p\n' | sort)" = "$before" ] || fail "scripts/$script changed the home"
      done
    done
    ;;
  package-in-users-clone)
    only_as_root "only root can run scripts/package in a clone another user owns"
    # Root runs scripts/package in a clone a real user owns, and that user runs it through sudo:
    # neither builds anything (the build would run the user's code as root); each is told what
    # the clone's owner runs and how root then installs the package.
    ci_user
    theirs="$t/theirs"
    cp -r "$clone" "$theirs"
    chown -R "$user:" "$theirs"
    run_as=()
    for who in root sudo; do
      script_env=()
      [ $who = root ] || script_env=(SUDO_USER="$user" SUDO_UID="$(id -u "$user")" SUDO_GID="$(id -g "$user")")
      run_script "$fake:/usr/bin:/bin" "$theirs" package
      [ "$status" = 1 ] || fail "scripts/package as $who ended with $status, not 1"
      if [ $who = root ]; then
        says "package: the clone $theirs is $user's: root builds no clone another user can change"
      else
        says "package: run through sudo in your own clone $theirs"
      fi
      says $'\n    scripts/package\n' $'\n    apt install '"$t/build/orvanta_"
      [ ! -s "$t/apt.log" ] || fail "scripts/package looked for packages"
      builds_nothing package
      [ -z "$(find "$theirs" ! -user "$user")" ] || fail "scripts/package made something in the clone"
    done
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
    run_as=(${as_owner[@]+"${as_owner[@]}"}) limit=60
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
