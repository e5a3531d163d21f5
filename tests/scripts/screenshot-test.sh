#!/usr/bin/env bash
# scripts/screenshot as a user runs it, on the program built here.
#
#   screenshot-test.sh picture|failure SOURCE_DIR PROGRAM
#
# picture: it writes a PNG of the main window at the window's first size (900 by 600 where
# the screen has room for it, and its 1024 by 768 screen has), of well under 400 KB.
# failure: a step that fails (here the program, which ends at once) ends the run with a
# message and an exit code other than 0, and writes no picture.
# Either way, it leaves no process running and nothing in its temporary folder.
set -euo pipefail
case=$1 source=$2 program=$3

t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
mkdir "$t/tmp"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The script runs in a session of its own, whose id is the process id of the shell that
# execs it: whatever it started and left running is still in that session afterwards. A run
# that hangs is ended (TERM, then KILL) well before ctest's limit, so that what it left is
# told and ended here.
run() {
  set +e
  # shellcheck disable=SC2016 # the inner shell expands them
  timeout -k 5 240 setsid -w bash -c 'echo $$ >"$1"; shift; exec "$@"' _ "$t/session" \
    env QT_SCALE_FACTOR=1 TMPDIR="$t/tmp" ORVANTA="$1" "$source/scripts/screenshot" "$t/out/main-window.png" \
    >"$t/stdout" 2>"$t/stderr" </dev/null
  status=$?
  set -e
  echo "--- standard output:"
  cat "$t/stdout"
  echo "--- standard error:"
  cat "$t/stderr"
}
leaves_nothing() {
  local session left
  session="$(cat "$t/session")"
  left="$(pgrep -a -s "$session" || true)"
  if [ -n "$left" ]; then
    # shellcheck disable=SC2046 # one process id a word
    kill -KILL $(pgrep -s "$session") 2>/dev/null || true
    fail "processes of the run still ran: $left"
  fi
  [ -z "$(ls -A "$t/tmp")" ] || fail "the run left files in its temporary folder: $(ls -A "$t/tmp")"
}

case $case in
  picture)
    run "$program"
    [ "$status" = 0 ] || fail "it ended with $status"
    [ -f "$t/out/main-window.png" ] || fail "it wrote no picture"
    # Read from the PNG's own header (the signature, then IHDR's width and height), not by
    # the tools that made it.
    read -r width height < <(/usr/bin/python3 - "$t/out/main-window.png" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(24)
if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
    sys.exit("not a PNG file")
print(*struct.unpack(">II", data[16:24]))
PY
    ) || fail "the picture is not a PNG file"
    [ "$width x $height" = "900 x 600" ] || fail "the picture is $width x $height, not the window's 900 x 600"
    size=$(stat -c %s "$t/out/main-window.png")
    [ "$size" -lt $((400 * 1024)) ] || fail "the picture holds $size bytes, not under 400 KB"
    [ "$(ls -A "$t/out")" = main-window.png ] || fail "it left more beside the picture: $(ls -A "$t/out")"
    ;;
  failure)
    run /bin/false
    [ "$status" != 0 ] || fail "a program that ends at once gave a picture's exit code 0"
    grep -q '^screenshot: the program ended' "$t/stderr" || fail "no message says what failed"
    [ -z "$(ls -A "$t/out" 2>/dev/null)" ] || fail "it wrote $(ls -A "$t/out")"
    ;;
  *) fail "no case $case" ;;
esac
leaves_nothing
echo PASS
