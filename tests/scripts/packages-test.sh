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
#   the user's ~/.local whose share/applications is root's (or not writable for the user), and
#   a prefix holding a backslash: each stops before looking for packages, saying why, and
#   builds and lays nothing.
# prefix-not-writable: scripts/install into a prefix the user may not write, and scripts/uninstall
#   of an install there, with no sudo at hand: each stops before anything else, saying why and
#   what root would run; nothing is built and nothing removed.
set -euo pipefail
case=$1 source=$2 program=$3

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
# for sudo to ask on), as a user bound by file modes (nobody, when the test runs as root), with
# a build folder and a home of its own. Sets status, out and err.
as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=(/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups); fi
run_script() {
  local path=$1 clone=$2 script=$3
  shift 3
  rm -rf "$t/build" "$t/out" "$t/err"
  # Whoever runs apt-get writes down what it asked for.
  : >"$t/apt.log"
  chmod 666 "$t/apt.log"
  mkdir -p "$t/home"
  [ ${#as_user[@]} -eq 0 ] || chown 65534:65534 "$t/home"
  set +e
  timeout -k 5 120 setsid -w "${as_user[@]}" env -i HOME="$t/home" PATH="$path" LANG=C.UTF-8 BUILD_DIR="$t/build" \
    ORV_TEST_APT_LOG="$t/apt.log" ORV_TEST_MISSING="${missing:-}" "$clone/scripts/$script" "$@" \
    </dev/null >"$t/out" 2>"$t/err"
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
    mkdir -p "$home/.local/share/applications" "$home/prefix-with-file"
    : >"$home/afile"
    : >"$home/prefix-with-file/bin"
    if [ ${#as_user[@]} -gt 0 ]; then
      # root's folder in the user's prefix, as an install run as root leaves it
      chown 65534:65534 "$home" "$home/.local" "$home/.local/share" "$home/prefix-with-file"
    else
      chmod 555 "$home/.local/share/applications"
    fi
    before="$(cd "$home" && find . -printf '%M %u %p\n' | sort)"
    cases=("$home/afile|1|$home/afile is a file, not a folder"
      "$home/prefix-with-file|1|$home/prefix-with-file/bin is a file, not a folder"
      "|1|$home/.local/share/applications is not yours to write"
      "$home/a\\b/prefix|2|holds a backslash")
    for c in "${cases[@]}"; do
      IFS='|' read -r prefix wanted said <<<"$c"
      echo "=== ${prefix:-~/.local}"
      args=()
      [ -z "$prefix" ] || args=("$prefix")
      run_script "$fake:$nosudo" "$clone" install "${args[@]}"
      [ "$status" = "$wanted" ] || fail "scripts/install ended with $status, not $wanted"
      grep -qF -- "$said" <<<"$err" || fail "scripts/install does not say: $said"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it refused"
      builds_nothing install
      [ "$(cd "$home" && find . -printf '%M %u %p\n' | sort)" = "$before" ] || fail "scripts/install changed the home"
    done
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
    for kind in "${sudo_kinds[@]}"; do
      echo "=== ${kind%%|*}"
      run_script "${kind#*|}" "$clone" install "$locked/new"
      [ "$status" = 1 ] || fail "scripts/install ended with $status, not 1"
      grep -q "$locked is not yours to write" <<<"$err" || fail "scripts/install does not say that the prefix is not the user's"
      grep -q "scripts/install $locked/new\$" <<<"$err" || fail "scripts/install does not say what root would run"
      ! grep -q 'missing' <<<"$err" || fail "scripts/install looked for packages before it found out about the prefix"
      builds_nothing install

      run_script "${kind#*|}" "$clone" uninstall "$locked/installed"
      [ "$status" = 1 ] || fail "scripts/uninstall ended with $status, not 1"
      grep -q "Have root run: scripts/uninstall $locked/installed\$" <<<"$err" ||
        fail "scripts/uninstall does not say what root would run"
      [ -f "$locked/installed/bin/orvanta" ] && [ -f "$locked/installed/share/orvanta/installed-files" ] ||
        fail "scripts/uninstall removed part of the install"
      ! grep -q 'removed' <<<"$out" || fail "scripts/uninstall says it removed something"
    done
    ;;
  *) fail "no case $case" ;;
esac
echo PASS
