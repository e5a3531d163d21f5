// The program driven by the keyboard alone on a real X server with a window manager, as a
// user without a mouse meets it: the menus open with Alt and a letter, a window a command
// opens takes the keyboard (a window manager gives none to a tool window of its own accord),
// and Esc closes it at once.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv {
namespace {

// Runs Steps (shell lines with $DISPLAY set) against the program on an X server of its own
// (Xvfb on a free display) under openbox, with an empty home of its own; ends everything it
// started. Returns what the steps print.
std::string WithProgramOnX(const std::string& steps) {
  const std::string script = R"sh(set -eu
dir=$(mktemp -d)
mkdir "$dir/home" "$dir/run"
chmod 700 "$dir/run"
xvfb= wm= app=
trap 'kill $app $wm 2>/dev/null || true; sleep 0.2; kill $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
for i in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$dir/display")
openbox >/dev/null 2>&1 &
wm=$!
# The program maps its window only once openbox redirects map requests: a window mapped while
# the manager starts can stay unmapped.
for i in $(seq 400); do xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && break; sleep 0.05; done
env -i DISPLAY=$DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" PATH=/usr/bin:/bin LANGUAGE=en \
  QT_QPA_PLATFORM=xcb ')sh" + orv::build::TargetFile("orvanta") +
                             R"sh(' >/dev/null 2>&1 </dev/null &
app=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Orvanta$' windowactivate --sync >/dev/null
sleep 1
)sh" + steps;
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return test::RunCommand("timeout 60 bash -c '" + quoted + "'");
}

// View > Legend by its access keys: the legend has the keyboard as soon as it shows, and Esc
// closes it without a click into it first.
TEST(KeyboardAppTest, TheLegendOpenedByTheKeyboardHasItAndEscClosesIt) {
  const std::string out = WithProgramOnX(R"sh(
xdotool key alt+v
sleep 0.5
xdotool key l
timeout 10 xdotool search --sync --onlyvisible --name '^Legend' >/dev/null || true
sleep 1
echo "active: $(xdotool getactivewindow getwindowname 2>/dev/null || true)"
xdotool key Escape
sleep 1
echo "legends shown: $(xdotool search --onlyvisible --name '^Legend' 2>/dev/null | wc -l)"
echo "active: $(xdotool getactivewindow getwindowname 2>/dev/null || true)"
)sh");
  SCOPED_TRACE(out);
  EXPECT_NE(out.find("active: Legend"), std::string::npos);
  EXPECT_NE(out.find("legends shown: 0\nactive: Orvanta\n"), std::string::npos);
}

}  // namespace
}  // namespace orv
