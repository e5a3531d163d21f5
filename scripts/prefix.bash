# Sourced by scripts/install, scripts/uninstall and scripts/package: what an install lays, reading
# the arguments, printing paths so that they can be pasted into a shell, the refusal of root, the
# checks each of them makes once (the folders on the way up, whether a folder is empty, the sort by
# depth, the user's data folder, a signal's name, what a stopped run left), the lock of a prefix,
# the steps a signal stops, and the caches of the prefix that installs and removals bring up to
# date. Everything here acts for the user who runs it, in folders of theirs: nothing runs as root.

# The folders an install lays its files into and those files, under the prefix (as the install
# rules of app/CMakeLists.txt name them).
install_folders=(bin share/applications share/icons/hicolor/scalable/apps share/orvanta)
install_files=(bin/orvanta share/applications/orvanta.desktop share/icons/hicolor/scalable/apps/orvanta.svg
  share/orvanta/installed-files)
# The install's own folder, which holds its list, the temporary folders of the caches' refreshes,
# and which is the prefix's lock (lock_prefix).
own_folder=share/orvanta
# The folders, under the prefix, of the caches of menu entries and icon lookups that installs and
# removals bring up to date where they are there, and each cache's name in its folder.
cache_folders=(share/applications share/icons/hicolor)
cache_names=(mimeinfo.cache icon-theme.cache)

# What an install makes beside a file before it takes the file's name, and what a cache is written
# as before it takes the cache's: ".orvanta-" and twelve letters or digits. take_leftovers finds
# what a stop left under such names.
made_name_pattern='^\.orvanta-[A-Za-z0-9]{12}$'
# Sets made_name to a new such name.
new_made_name() {
  local chars=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 i
  made_name=.orvanta-
  for ((i = 0; i < 12; i++)); do made_name+=${chars:SRANDOM%62:1}; done
}

# Sets q to the text as a shell reads it back: as it is when it holds only characters no shell
# treats specially, in single quotes otherwise, and in bash's $'...' form, every byte outside
# ASCII escaped, when it holds a control character or bytes that are not UTF-8 (which single
# quotes would print as they are, to the terminal's confusion). Text of printable ASCII alone is
# judged without a program or a change of locale, so that a long list of names costs little.
quote() {
  if [[ -n "$1" && "$1" != *[!A-Za-z0-9_./+:@%,=-]* ]]; then
    q=$1
  elif [[ "$1" != *[!\ -~]* ]]; then
    q="'${1//\'/\'\\\'\'}'"
  else
    local LC_ALL=C
    if ! iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null 2>&1; then
      printf -v q '%q' "$1"
      return
    fi
    case "$1" in
      *[[:cntrl:]]*) printf -v q '%q' "$1" ;;
      *) q="'${1//\'/\'\\\'\'}'" ;;
    esac
  fi
}
# Prints the text as quote gives it.
quoted() {
  local q
  quote "$1"
  printf '%s' "$q"
}

# The version of the clone at $1, as the project states it in CMakeLists.txt.
project_version() { sed -n 's/^project(Orvanta VERSION \([^ )]*\).*/\1/p' "$1/CMakeLists.txt"; }
# The file name of the Debian package scripts/package makes of the clone at $1:
# orvanta_<version>_<architecture>.deb.
package_file_name() {
  local version arch
  version="$(project_version "$1")"
  arch="$(dpkg --print-architecture 2>/dev/null)" || arch="<architecture>"
  printf 'orvanta_%s_%s.deb' "${version:-<version>}" "$arch"
}

# Ends scripts/$1 (install or uninstall) with status 1, before anything, when root runs it, by
# itself or through sudo: these scripts install for one user alone, into folders of that user's,
# and root would run the clone's code and write where users can change what root acts on. What
# works instead is named: the user's own run, and for every user the Debian package, which dpkg
# installs and removes as it does every other. $root is the clone.
refuse_root() {
  [ "$(id -u)" -ne 0 ] && return 0
  local deb
  deb="./build/$(package_file_name "$root")"
  {
    if [ -n "${SUDO_USER:-}" ] && [ "${SUDO_UID:-0}" != 0 ]; then
      echo "$1: run through sudo: scripts/$1 works for you alone, as you, in folders of yours. Run it without"
      echo "sudo: scripts/$1 (for ~/.local), or scripts/$1 PREFIX for another folder of yours."
    else
      echo "$1: run as root: scripts/$1 works for one user alone, run by that user, in folders of theirs"
      echo "(~/.local by default). Root runs no script of a clone here."
    fi
    if [ "$1" = install ]; then
      echo "To install Orvanta for every user of the machine, make its Debian package as the clone's owner, then"
      echo "install it:"
      echo "    scripts/package"
      echo "    sudo apt install $deb"
    else
      echo "To remove Orvanta installed for every user from its Debian package (scripts/package, then"
      echo "sudo apt install $deb):"
      echo "    sudo apt remove orvanta"
      echo "An install an earlier version made as root, with its list share/orvanta/installed-files, is removed"
      echo "by hand: docs/install.md, \"How do I remove an install an earlier version made as root?\""
    fi
  } >&2
  exit 1
}

# Reads the arguments of scripts/$1 (install or uninstall), whose usage text is $usage: -h or
# --help prints it and ends; an option neither script knows, a second prefix or an empty one
# ends with status 2. Sets prefix (absolute, links resolved; ~/.local when none is given) and
# named (1 when a prefix was given). A prefix whose name the install cannot write as it stands
# is refused (see refuse_unlayable_name).
read_prefix() {
  local script=$1 arg options=1 given=()
  shift
  for arg in "$@"; do
    if [ $options = 1 ]; then
      case "$arg" in
        --)
          options=0
          continue
          ;;
        -h | --help)
          echo "$usage"
          exit 0
          ;;
        -*)
          {
            echo "$script: unknown option $(quoted "$arg")"
            echo "$usage"
          } >&2
          exit 2
          ;;
      esac
    fi
    given+=("$arg")
  done
  if [ ${#given[@]} -gt 1 ]; then
    {
      echo "$script: one prefix at most; given: ${#given[@]}"
      echo "$usage"
    } >&2
    exit 2
  fi
  named=0
  prefix="$HOME/.local"
  if [ ${#given[@]} -eq 1 ]; then
    named=1
    prefix="${given[0]}"
    if [ -z "$prefix" ]; then
      echo "$script: the prefix is empty" >&2
      exit 2
    fi
  fi
  refuse_unlayable_name "$script" "$prefix"
  prefix="$(realpath -m -- "$prefix")"
}

# Ends scripts/$1 with status 2 when the prefix $2 holds what the install cannot lay as it stands.
# CMake, whose rules lay the files, takes a backslash for a folder separator and a semicolon for a
# list separator; a control character would split the build's list of installed files, one name a
# line, and the menu entry and the install's own list, which name the prefix; and the menu entry
# must be UTF-8.
refuse_unlayable_name() {
  case "$2" in
    *\\* | *\;* | *[[:cntrl:]]*) ;;
    *) ! iconv -f UTF-8 -t UTF-8 <<<"$2" >/dev/null 2>&1 || return 0 ;;
  esac
  {
    echo "$1: the prefix $(quoted "$2") holds a backslash, a semicolon, a control character or bytes that are"
    echo "not UTF-8: the install's rules (CMake's) read the first two as separators, and its menu entry and"
    echo "its list can hold none of them as they stand."
    echo "Choose a folder whose name has none of them."
  } >&2
  exit 2
}

# Sets way to path $1 and the folders above it, up to folder $2 or /, whichever comes first; $1
# first. Both absolute, without a trailing slash.
way_up() {
  local p=$1
  way=()
  while :; do
    way+=("$p")
    [ "$p" != "$2" ] && [ "$p" != / ] || break
    p=${p%/*}
    p=${p:-/}
  done
}

# Whether folder $1 holds nothing at all, hidden names included.
is_empty() {
  local e
  for e in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    if [ -e "$e" ] || [ -L "$e" ]; then return 1; fi
  done
  return 0
}

# Prints the paths given, the deepest first (those of one depth in reverse order of their names),
# each followed by a NUL: folders inside others come before them, to be removed first.
deepest_first() {
  local p slashes
  for p in "$@"; do
    slashes=${p//[!\/]/}
    printf '%d\t%s\0' "${#slashes}" "$p"
  done | sort -z -t$'\t' -k1,1nr -k2,2r | cut -z -f2-
}

# Sets data_home to the user's data folder, as menus and the program read it: $XDG_DATA_HOME when
# that is an absolute path, else ~/.local/share.
set_data_home() {
  data_home=${XDG_DATA_HOME:-}
  case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
}

# Prints the name of the signal that ended a command whose status was $1 (above 128): SIGINT.
signal_of() { printf 'SIG%s' "$(kill -l $(($1 - 128)) 2>/dev/null || echo $(($1 - 128)))"; }

# Takes away what a stopped install or removal left under a made name in the folders given (a
# file laid partway beside its place, the temporary folder of a cache's refresh), naming each as
# scripts/$1; status 1 when one could not be removed. Called only under the prefix's lock
# (lock_prefix), which no other run then holds: nothing there is another run's live file.
take_leftovers() {
  local script=$1 d f left=() status=0
  shift
  for d in "$@"; do
    for f in "$d"/.orvanta-????????????; do
      [[ "${f##*/}" =~ $made_name_pattern ]] && { [ -e "$f" ] || [ -L "$f" ]; } && left+=("$f")
    done
  done
  [ ${#left[@]} -gt 0 ] || return 0
  rm -rf -- "${left[@]}" 2>/dev/null || true
  for f in "${left[@]}"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
      echo "$script: could not remove $(quoted "$f"), which a stopped install or removal left" >&2
      status=1
    else
      echo "$script: removed $(quoted "$f"), which a stopped install or removal left"
    fi
  done
  return $status
}

# What works for every user of the machine, said where a folder is not the user's to write.
for_every_user() {
  echo "For every user of the machine, Orvanta comes as a Debian package: scripts/package, then"
  echo "sudo apt install ./build/$(package_file_name "$root") (sudo apt remove orvanta removes it)."
}

# Ends scripts/$script with status 1, before anything, unless the user may write each folder
# given (each there, links followed): the scripts act for the user alone, in folders of theirs.
# A folder of the user's that is read-only is theirs to open (chmod u+w, named); one of another's
# is named with its owner and mode, and what works: another prefix, or the package for every user.
need_to_write() {
  local d me owner mode said=() mine=() theirs=0
  me="$(id -u)"
  for d in "$@"; do
    [ -w "$d" ] && [ -x "$d" ] && continue
    read -r owner mode < <(stat -L -c '%u %a' -- "$d")
    if [ "$owner" = "$me" ]; then
      said+=("$script: $(quoted "$d") is yours, but you may not write it.")
      mine+=("$(quoted "$d")")
    else
      said+=("$script: $(quoted "$d") is not yours to write: it belongs to $(getent passwd "$owner" | cut -d: -f1 |
        grep . || echo "user $owner") (mode $mode).")
      theirs=1
    fi
  done
  [ ${#said[@]} -gt 0 ] || return 0
  {
    printf '%s\n' "${said[@]}" "$nothing_done"
    [ ${#mine[@]} -eq 0 ] || printf '%s\n' "Give yourself the right to write what is yours, then run this again:" \
      "    chmod u+w ${mine[*]}"
    if [ $theirs = 1 ]; then
      echo "scripts/$script works for you alone, in folders of yours: ~/.local when no prefix is given."
      for_every_user
    fi
  } >&2
  exit 1
}

# Takes the lock of the prefix for scripts/$1, for as long as the script runs: its own folder
# (share/orvanta), locked with flock. A second install or removal in the same prefix waits for
# the first to end (saying so) rather than take the files it works on. With $2 "make", the
# folders on the way to the own folder that are missing are made first, each added to made
# (outer ones first); without, a prefix without that folder holds no install to take a lock for.
# Sets lock (the descriptor, which the commands the script runs hold with it) or leaves it empty.
lock=""
waiting=""
lock_prefix() {
  local folder="$prefix/$own_folder" waited="" d i
  while :; do
    if [ "${2:-}" = make ]; then
      way_up "$folder" /
      for ((i = ${#way[@]} - 1; i >= 0; i--)); do
        d=${way[i]}
        [ ! -d "$d" ] || continue
        if mkdir -m 755 -- "$d" 2>/dev/null; then
          made+=("$d")
        elif [ ! -d "$d" ]; then
          echo "$1: could not make the folder $(quoted "$d"). $nothing_done" >&2
          exit 1
        fi
      done
    fi
    [ -d "$folder" ] || return 0
    if ! { exec {lock}<"$folder"; } 2>/dev/null; then
      echo "$1: $(quoted "$folder") cannot be read by you, and so not locked against another install or removal. $nothing_done" >&2
      exit 1
    fi
    if ! flock -n "$lock"; then
      [ -n "$waited" ] || echo "$1: another install or removal in $(quoted "$prefix") is running: waiting for it to end." >&2
      waited=1
      # In the background, so that a signal to this script stops the wait at once.
      flock "$lock" &
      waiting=$!
      wait "$waiting" || true
      waiting=""
    fi
    # The folder locked must be the one of that name still: a removal that held the lock may
    # have taken it away, and then there is another to lock, or none.
    if [ "$(stat -L -c %d:%i "/dev/fd/$lock" 2>/dev/null)" = "$(stat -c %d:%i -- "$folder" 2>/dev/null)" ]; then
      return 0
    fi
    exec {lock}<&-
    lock=""
  done
}

# --- Steps, and the signals that stop them --------------------------------------------------------
# The script names the step it is in (step) and says where a signal stopped it in its own
# stopped_in STEP SIGNAL. Long steps run through run_step, in a session of their own, so that a
# signal to the script alone, or to its process group, ends them and all they started.

# CMake's frame around an error of the install rules, which tells a user of this script nothing:
# the line "CMake Error at <file>:<line> (<command>):" and the call stack under the message. The
# message stays, each paragraph on one line again (CMake breaks and indents them).
tidy_cmake_errors() {
  local line part="" paragraph=""
  while IFS= read -r line || [ -n "$line" ]; do
    case "$part:$line" in
      *:"CMake Error at "*":" | *:"CMake Warning at "*":" | *:"CMake Warning (dev) at "*":") part=message ;;
      message:"  "*) paragraph+="${paragraph:+ }${line#  }" ;;
      message:"Call Stack (most recent call first):") part=stack ;;
      message: | stack: | stack:"  "*) ;;
      *)
        part=""
        printf '%s\n' "$line"
        ;;
    esac
    if [ -n "$paragraph" ] && [[ "$part:$line" != message:"  "* ]]; then
      printf '%s\n' "$paragraph"
      paragraph=""
    fi
  done
  [ -z "$paragraph" ] || printf '%s\n' "$paragraph"
}

# Run by run_step in a session of its own: runs the command ($4..., its standard error tidied by
# tidy_cmake_errors when $4 is --tidy) and ends it, with all it started, once the script that
# started the step lets go of the runner's standard input, a pipe: at once when that script is
# stopped by a signal it catches (it writes a byte first), and when it ends by one it cannot
# catch (SIGKILL), whereupon the runner says $2 for it, or $3 when file $1 is there. The runner itself outlives a signal, so
# that it waits for the command to end and then ends what is left of the step: what the command
# started, and the watcher of the pipe, which would speak for a script that was not ended. Its
# status is the command's.
run_stoppable() {
  local list=$1 message=$2 message_with_list=$3 errors="" command watcher status=0
  shift 3
  exec 3<&0
  if [ "$1" = --tidy ]; then
    shift
    errors="$(mktemp)"
    "$@" </dev/null 3<&- 2>"$errors" &
  else
    "$@" </dev/null 3<&- &
  fi
  command=$!
  {
    if ! read -r -n 1 _ <&3; then
      [ -z "$list" ] || [ ! -f "$list" ] || message=$message_with_list
      printf '%s\n' "$message" >&2 || true
    fi
    kill -TERM 0
  } &
  watcher=$!
  trap : HUP INT TERM
  while :; do
    status=0
    wait "$command" 2>/dev/null || status=$?
    kill -0 "$command" 2>/dev/null || break
  done
  kill -TERM 0 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  if [ -n "$errors" ]; then
    tidy_cmake_errors <"$errors" >&2
    rm -f -- "$errors"
  fi
  return $status
}

step="" step_pid="" alive="" holding="" pending=""
# Runs a step ($4..., through run_stoppable; $1 to $3 are what it says should this script end by
# SIGKILL) in a session of its own, which ends with this script.
run_step() {
  local status=0
  exec {alive}> >(exec setsid -w bash -c "$(declare -f run_stoppable tidy_cmake_errors)"'
run_stoppable "$@"' run_stoppable "$@")
  step_pid=$!
  wait "$step_pid" 2>/dev/null || status=$?
  exec {alive}>&-
  alive="" step_pid=""
  return $status
}
# A signal (HUP, INT or TERM, named $1) ends the step that runs and what the script waits for,
# has the script say where it stopped (stopped_in) and ends it with 128 and the signal's number.
# Between hold_signals and release_signals it waits for the end of what the script does there.
on_signal() {
  if [ -n "$holding" ]; then
    pending=${pending:-$1}
    return 0
  fi
  trap '' HUP INT TERM
  [ -z "$waiting" ] || kill "$waiting" 2>/dev/null || true
  if [ -n "$alive" ]; then
    { printf x 1>&"$alive"; } 2>/dev/null || true
    exec {alive}>&-
    wait "$step_pid" 2>/dev/null || true
  fi
  stopped_in "$step" "SIG$1"
  exit $((128 + $(kill -l "$1")))
}
catch_signals() {
  local signal
  for signal in HUP INT TERM; do
    # shellcheck disable=SC2064 # the signal's name, now
    trap "on_signal $signal" "$signal"
  done
}
hold_signals() { holding=1; }
release_signals() {
  local signal=$pending
  holding="" pending=""
  [ -z "$signal" ] || on_signal "$signal"
}

# --- The caches of the prefix ---------------------------------------------------------------------

# The longest a cache's tool may run, in seconds: one that has not ended by then is stopped, with
# all it started.
cache_tool_limit=60
# Brings the caches of menu entries and icon lookups under prefix $1 up to date where they are
# there (none is made), saying as scripts/$script what failed; the temporary folders the
# refreshes need are made in the install's own folder, where the next install or removal takes
# what a stop left (take_leftovers). Returns 1 when a cache stayed as it was for a fault (see
# refresh_cache). Run as a program of its own (caches_command).
refresh_caches() {
  local status=0
  refresh_cache "$1/share/applications" mimeinfo.cache "$1/$own_folder" update-desktop-database -q || status=1
  refresh_cache "$1/share/icons/hicolor" icon-theme.cache "$1/$own_folder" gtk-update-icon-cache -q -t -f || status=1
  return $status
}
# What a tool said on its standard error (file $1), as a reason can hold it: the lines that say
# something beyond the tool's own name, joined, at most 300 characters.
tool_words() {
  local line words="" tool=$2
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line#"$tool: "}
    [[ "$line" == *[A-Za-z][A-Za-z]* ]] || continue
    words+="${words:+ }$line"
  done < <(head -c 4096 -- "$1" 2>/dev/null | tr -d '\r')
  printf '%s' "${words:0:300}"
}
# ", as the disk that holds folder $1 is full" when it is (no block left to a user), else nothing.
full_disk() {
  [ "$(stat -f -c %a -- "$1" 2>/dev/null)" != 0 ] || printf ', as the disk that holds %s is full' "$(quoted "$1")"
}
# The temporary folder of refresh_cache while there is one, and the process group of the tool
# while it runs, which the script takes away should it be stopped.
scratch="" tool_group=""
# Ends process group $1, whatever is left of it, and waits (five seconds at most) until no
# process of it is left, reaped.
end_group() {
  local i
  kill -KILL -- "-$1" 2>/dev/null || return 0
  for ((i = 0; i < 100; i++)); do
    kill -0 -- "-$1" 2>/dev/null || return 0
    sleep 0.05
  done
}
# Makes cache $2 of folder $1 anew with tool $4 (its options after it; the folder comes last),
# when that cache is a file there. The folder is the one the cache lies in, links resolved: a
# folder of the prefix may be a link to one elsewhere. A tool that is not at hand leaves the cache
# as it was, named. The cache is every program's in that prefix, and a tool may fail without a
# word (update-desktop-database ends with status 0 on a full disk, over an emptied cache;
# gtk-update-icon-cache aborts, leaving its half-made file beside the cache), so it is made anew
# in a temporary folder in folder $3 (made_name), on a copy of the folder by links, twice, which
# must give the same bytes both times, as writes a full disk cuts short cannot. It is then
# written beside the cache under a name of its own, read back, and takes the cache's name, with
# the cache's mode and readable by every user whatever the umask. A fault leaves the cache as it
# was: it is named, with why and what brings it up to date, and the status is 1.
refresh_cache() {
  local folder name=$2 in=$3 cache mode why="" status run told="" start
  folder="$(realpath -e -- "$1" 2>/dev/null)" || return 0
  cache=$folder/$name
  shift 3
  [ -f "$cache" ] && [ ! -L "$cache" ] || return 0
  if ! command -v "$1" >/dev/null; then
    {
      echo "$script: kept the cache $(quoted "$cache") as it was: $1, which makes it, is not installed."
      echo "  Once it is, bring it up to date: $* $(quoted "$folder")"
    } >&2
    return 0
  fi
  mode="$(stat -c %a -- "$cache")"
  new_made_name
  scratch=$in/$made_name
  if ! told="$(mkdir -m 700 -- "$scratch" 2>&1 && cp -rs -- "$folder" "$scratch/tree" 2>&1)"; then
    why="the copy of its folder by links that $1 reads could not be made in $(quoted "$in")$(full_disk "$in")"
    [ -z "$told" ] || why+=" (${told%%$'\n'*})"
  else
    # gtk-update-icon-cache makes no cache for a theme without icons, and removes the one there.
    for run in first second; do
      rm -f -- "$scratch/tree/$name" "$scratch/tree/.$name"
      # timeout runs the tool in a process group of its own and signals that whole group, which
      # is then ended outright, so that nothing the tool started outlives it; what the tool says
      # goes to a file, so that the step waits for nothing that may hold it open.
      status=0 start=$SECONDS
      timeout -k 5 "$cache_tool_limit" "$@" "$scratch/tree" >/dev/null 2>"$scratch/said" &
      tool_group=$!
      # (A tool that ends by a signal is said below, once, without the shell's own line for it.)
      { wait "$tool_group" || status=$?; } 2>/dev/null
      end_group "$tool_group"
      tool_group=""
      if [ $status = 124 ] || { [ $status = 137 ] && [ $((SECONDS - start)) -ge "$cache_tool_limit" ]; }; then
        why="$1 did not end within $cache_tool_limit seconds, and was stopped with all it started"
        break
      elif [ $status -ne 0 ]; then
        why="it ended with status $status"
        [ $status -le 128 ] || why="it was ended by $(signal_of $status)"
        told="$(tool_words "$scratch/said" "$1")"
        why="$1 could not make it anew$(full_disk "$in") ($why)${told:+: $told}"
        break
      fi
      [ $run = second ] || [ ! -e "$scratch/tree/$name" ] || mv -f -T -- "$scratch/tree/$name" "$scratch/first"
    done
    if [ -z "$why" ] && [ -e "$scratch/first" ] && [ -e "$scratch/tree/$name" ]; then
      if [ ! -s "$scratch/first" ]; then
        why="$1 made it empty$(full_disk "$in")"
      elif ! cmp -s -- "$scratch/first" "$scratch/tree/$name"; then
        why="$1 made it twice, and the two differ, so neither is known to be whole (a full disk cuts a write short)"
      fi
    elif [ -z "$why" ] && { [ -e "$scratch/first" ] || [ -e "$scratch/tree/$name" ]; }; then
      why="$1 made it once, and not the second time"
    fi
  fi
  if [ -z "$why" ] && [ ! -e "$scratch/first" ]; then
    rm -f -- "$cache" || why="it could not be removed"
  elif [ -z "$why" ]; then
    new_made_name
    # shellcheck disable=SC2016 # the script's own arguments
    bash -c 'umask "$1" && set -C && exec 3>"$3" || exit 1
      cat -- "$2" >&3 && exec 3>&- && cmp -s -- "$2" "$3" && mv -f -T -- "$3" "$4" || { rm -f -- "$3"; exit 1; }' \
      bash "$(printf '%o' $((0777 & ~(8#$mode | 8#444))))" "$scratch/first" "$folder/$made_name" "$cache" 2>/dev/null ||
      why="the new one could not be written beside it$(full_disk "$folder")"
  fi
  rm -rf -- "$scratch"
  scratch=""
  [ -n "$why" ] || return 0
  {
    echo "$script: kept the cache $(quoted "$cache") as it was: $why."
    echo "  Once that is mended, bring it up to date: $* $(quoted "$folder")"
  } >&2
  return 1
}
# Sets caches_command to what runs refresh_caches on prefix $1 as a program of its own (in a step
# of the script's own), taking its temporary folder away, and ending the tool that runs with all
# it started, should it be ended.
set_caches_command() {
  # shellcheck disable=SC2016 # the command's own text
  caches_command=(bash -c "$(declare -f refresh_caches refresh_cache tool_words full_disk signal_of end_group \
    new_made_name quote quoted)"'
made_name_pattern=$1 script=$2 cache_tool_limit=$3 own_folder=$4 scratch="" tool_group=""
for signal in HUP INT TERM; do
  trap '\''exec 2>/dev/null; [ -z "$tool_group" ] || end_group "$tool_group"; [ -z "$scratch" ] || rm -rf -- "$scratch"; trap - '\''$signal'\''; kill -'\''$signal'\'' $$'\'' $signal
done
refresh_caches "$5"' refresh-caches "$made_name_pattern" "$script" "$cache_tool_limit" "$own_folder" "$1")
}
