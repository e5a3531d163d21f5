// The program driven as a user drives it: on an X server of its own (Xvfb on a free display)
// under openbox, by xdotool.
#pragma once

#include <filesystem>
#include <string>

#include "tests/app/AppProcess.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace orv::test {

// Runs Steps (shell lines with $DISPLAY set, and $home the program's home) against the
// program started in Home (an empty one of its own when none is given), which is also the
// folder it starts in; Environment adds variables to the program's ("QT_SCALE_FACTOR=2"; a
// session bus's address in place of kNoSessionBus).
// The screen is 1024 by 768 points. Ends everything it started within Seconds; returns what
// the steps print.
inline std::string WithProgramOnX(const std::string& steps, const std::filesystem::path& home = {},
                                  const std::string& environment = "", int seconds = 60) {
  const std::string script = R"sh(set -eu
dir=$(mktemp -d)
home=')sh" + home.string() + R"sh('
if [ -z "$home" ]; then home="$dir/home"; mkdir "$home"; fi
mkdir "$dir/run"
chmod 700 "$dir/run"
scale=1
for v in )sh" + environment + R"sh(; do case $v in QT_SCALE_FACTOR=*) scale=${v#QT_SCALE_FACTOR=};; esac; done
xvfb= wm= app=
trap 'kill $app $wm 2>/dev/null || true; sleep 0.2; kill $xvfb 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 $((1024 * scale))x$((768 * scale))x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
for i in $(seq 1200); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$dir/display")
export PATH=')sh" + TXvfb::XToolsDir() +
                             R"sh(':"$PATH"
openbox 2>>"$dir/openbox.log" >&2 &
wm=$!
# The program maps its window only once openbox redirects map requests: a window mapped while
# the manager starts can stay unmapped. On a loaded machine openbox can take many seconds to
# come; one that ended without announcing itself is started again.
for i in $(seq 1200); do
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' && break
  kill -0 $wm 2>/dev/null || { openbox 2>>"$dir/openbox.log" >&2 & wm=$!; }
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start: $(cat "$dir/openbox.log")" >&2; exit 1; }
(cd "$home" && exec env -i DISPLAY=$DISPLAY HOME="$home" XDG_RUNTIME_DIR="$dir/run" PATH=/usr/bin:/bin \
  LANGUAGE=en QT_QPA_PLATFORM=xcb )sh" +
                             kNoSessionBus + " " + environment + " '" + orv::build::TargetFile("orvanta") +
                             R"sh(' >/dev/null 2>&1 </dev/null) &
app=$!
xdotool windowactivate --sync "$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)" >/dev/null
sleep 1
)sh" + steps;
  std::string quoted;
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return RunCommand("timeout " + std::to_string(seconds) + " bash -c '" + quoted + "'");
}

// Shell steps: from the main window ($main set to it), the xdotool words open ("key ctrl+s"),
// sent again (after an Escape, which closes a menu they opened) while no window whose name
// starts as title does (a regular expression) comes within 20 s: on a busy machine a key sent
// while the window is still being activated can go nowhere. Then a second for the dialog to
// take the keyboard.
inline std::string OpenFromMainWindow(const std::string& open, const std::string& title) {
  return R"sh(
main=$(xsearch 60 --onlyvisible --name '^Orvanta$' | head -n 1)
for try in 1 2 3; do
  xdotool windowactivate --sync $main >/dev/null 2>&1 || true
  xdotool )sh" +
         open + R"sh(
  xsearch 20 --onlyvisible --name ')sh" +
         title + R"sh(' >/dev/null && break
  xdotool key Escape
done
xsearch 0 --onlyvisible --name ')sh" +
         title + R"sh(' >/dev/null
sleep 1
)sh";
}

// Shell steps: File > Import Configuration, the file's path typed into the dialog, Return,
// and Yes to the question that follows (titled as the dialog). An error message box that
// comes prints "error" (with readBox, a shell command that prints what it says, "error: " and
// its text) and is answered; so is the message that tells a finished import, silently;
// "imported" ends what they print.
inline std::string ImportConfiguration(const std::filesystem::path& file, const std::string& readBox = {}) {
  return R"sh(
xdotool key alt+f
sleep 0.5
xdotool key c
xsearch 30 --onlyvisible --name '^Import Configuration' >/dev/null
sleep 1
xdotool type ')sh" +
         file.string() + R"sh('
sleep 0.3
xdotool key Return
sleep 1.5
question=$(xsearch 20 --onlyvisible --name '^Import Configuration' | head -n 1)
if [ -n "$question" ]; then
  xdotool windowactivate --sync $question key alt+y
fi
sleep 3
box=$(xsearch 0 --onlyvisible --name '^Error$' | head -n 1)
if [ -n "$box" ]; then
  echo error)sh" +
         (readBox.empty() ? std::string() : ": $(" + readBox + ")") + R"sh(
  xdotool windowactivate --sync $box key Return
  sleep 0.5
else
  active=$(xdotool getactivewindow)
  eval $(xdotool getwindowgeometry --shell $active)
  if [ "$(xdotool getwindowname $active)" = "Orvanta" ] && [ "$WIDTH" -lt 600 ]; then
    xdotool key Return
    sleep 0.5
  fi
fi
echo imported
)sh";
}

// Shell steps: Ctrl+S (again while no dialog comes), the name typed, Tab to the file type, Down
// Count times from HTML, Return; then the question, when one comes, answered with Answer (a
// key), and the message that says where the report went answered with Return. Each prints what
// it met.
inline std::string SaveAsSteps(const std::string& name, int downs, const std::string& answer = "alt+y") {
  std::string keys;
  for (int i = 0; i < downs; ++i) keys += " Down";
  return OpenFromMainWindow("key ctrl+s", "^Save As") + R"sh(
xdotool type ')sh" +
         name + R"sh('
sleep 0.5
xdotool key Tab
sleep 0.3
xdotool key)sh" +
         keys + R"sh(
sleep 0.3
xdotool key Return
# What the Return brings, waited for rather than slept on (a busy machine takes its time): a
# question over the dialog (two windows of its title), or the dialog gone.
dialogs() { xsearch 0 --onlyvisible --name '^Save As' | wc -l; }
for i in $(seq 300); do [ "$(dialogs)" -ne 1 ] && break; sleep 0.1; done
if [ "$(dialogs)" -ge 2 ]; then
  echo "question"
  xdotool key )sh" +
         answer + R"sh(
  for i in $(seq 300); do [ "$(dialogs)" -lt 2 ] && break; sleep 0.1; done
  sleep 0.5
fi
# With the dialog gone, the message that says where the report went, once it comes: a window
# titled as the main window, over it.
told() {
  active=$(xdotool getactivewindow 2>/dev/null) || return 1
  [ "$active" != "$main" ] && [ "$(xdotool getwindowname $active)" = "Orvanta" ]
}
if [ "$(dialogs)" -eq 0 ]; then
  for i in $(seq 300); do told && break; sleep 0.1; done
  if told; then
    echo "told"
    xdotool key Return
    for i in $(seq 100); do told || break; sleep 0.1; done
  fi
fi
echo "--"
)sh";
}

}  // namespace orv::test
