# Sourced by scripts/install and scripts/uninstall: what an install lays, reading their
# arguments, printing paths so that they can be pasted into a shell and users by name, whose
# rights they need for the folders they act in, and the caches of the prefix both bring up to
# date.

# The folders an install lays its files into and those files, under the prefix (as the install
# rules of app/CMakeLists.txt name them).
install_folders=(bin share/applications share/icons/hicolor/scalable/apps share/orvanta)
install_files=(bin/orvanta share/applications/orvanta.desktop share/icons/hicolor/scalable/apps/orvanta.svg
  share/orvanta/installed-files)
# The folders, under the prefix, of the caches of menu entries and icon lookups that installs and
# removals bring up to date where they are there, and each cache's name in its folder.
cache_folders=(share/applications share/icons/hicolor)
cache_names=(mimeinfo.cache icon-theme.cache)

# What an install makes beside a file before it takes the file's name, and what a cache is written
# as before it takes the cache's: ".orvanta-" and twelve letters or digits. scripts/uninstall finds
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

# The name of the user whose id is $1, as messages name them ("user 1234" without an account).
uid_name() { getent passwd "$1" | cut -d: -f1 | grep . || echo "user $1"; }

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
  refuse_unlayable_name "$script" prefix "$prefix"
  prefix="$(realpath -m -- "$prefix")"
}

# Ends scripts/$1 with status 2 when the folder name $3, the prefix or DESTDIR ($2), holds what the
# install cannot lay as it stands. CMake, whose rules lay the files, takes a backslash for a folder
# separator and a semicolon for a list separator in both; a control character would split the
# build's list of installed files, one name a line, and, in the prefix, the menu entry and the
# install's own list. The prefix is written into the menu entry, which must be UTF-8; DESTDIR, a
# staging folder, is written into neither.
refuse_unlayable_name() {
  case "$3" in
    *\\* | *\;* | *[[:cntrl:]]*) ;;
    *)
      [ "$2" = prefix ] || return 0
      ! iconv -f UTF-8 -t UTF-8 <<<"$3" >/dev/null 2>&1 || return 0
      ;;
  esac
  {
    if [ "$2" = prefix ]; then
      echo "$1: the prefix $(quoted "$3") holds a backslash, a semicolon, a control character or bytes that are"
      echo "not UTF-8: the install's rules (CMake's) read the first two as separators, and its menu entry and"
      echo "its list can hold none of them as they stand."
    else
      echo "$1: DESTDIR $(quoted "$3") holds a backslash, a semicolon or a control character:"
      echo "the install's rules (CMake's) read the first two as separators, and the build's list of what it"
      echo "installed holds one name a line."
    fi
    echo "Choose a folder whose name has none of them."
  } >&2
  exit 2
}

# The owner (user id) of each folder looked up, by its path (absolute, links resolved): filled by
# look_up_owners.
declare -A owner_of=()
# Looks up, once each, the owner of every folder given that is there and of every folder above it
# up to /, and after --, of every folder inside the trees given: two programs for all of them, so
# that a long list costs little per folder.
look_up_owners() {
  local d uid path
  local -A wanted=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    d=$1
    shift
    while [ -z "${wanted[$d]+x}" ] && [ -z "${owner_of[$d]+x}" ]; do
      wanted[$d]=1
      [ "$d" != / ] || break
      d=${d%/*}
      d=${d:-/}
    done
  done
  [ $# -eq 0 ] || shift
  while IFS=$'\t' read -r -d '' uid path; do
    owner_of[$path]=$uid
  done < <(
    [ ${#wanted[@]} -eq 0 ] || printf '%s\0' "${!wanted[@]}" | xargs -0 stat --printf '%u\t%n\0' -- 2>/dev/null
    [ $# -eq 0 ] || find -P "$@" -type d -printf '%U\t%p\0' 2>/dev/null
    true
  )
}

# Sets others to the first folder that belongs to a user other than root among the folders given
# and those above each up to /, else to the outermost such folder inside the trees given after
# --; others stays empty when there is none. Their owners must have been looked up
# (look_up_owners).
others_folder() {
  local d path
  local -A checked=()
  others=""
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    d=$1
    shift
    while [ -z "${checked[$d]+x}" ]; do
      checked[$d]=1
      if [ "${owner_of[$d]:-0}" != 0 ]; then
        others=$d
        return
      fi
      [ "$d" != / ] || break
      d=${d%/*}
      d=${d:-/}
    done
  done
  [ $# -eq 0 ] || shift
  # In the trees, the outermost such folder.
  for path in "${!owner_of[@]}"; do
    [ "${owner_of[$path]}" != 0 ] || continue
    for d in "$@"; do
      case "$path/" in
        "$d"/*) [ -n "$others" ] && [ ${#others} -le ${#path} ] || others=$path ;;
      esac
    done
  done
}

# Finds out whose rights scripts/$script needs and whether it may take them, before it changes
# anything. The folders given are those it writes in (absolute, links resolved, each there); after
# -- come the folders it reads through, and after a second -- the trees its tools read (the
# caches' folders). Sets as_root to what runs a command as root ("" when the user's own rights
# do), or stops with status 1 saying why and what mends it. The script sets what the messages
# say: doing ("the install into 'P'"), nothing_done ("Nothing was installed."), again (what root,
# or the owner of a folder, runs to do it), roots_reason (why root acts in no folder of another
# user's; "$owner" in it stands for that user), owners_way (how that user does it), roots_way
# (what root may do for them; may be unset) and where_else (where the user could do it without
# root; may be empty).
#
# A folder the user may not write inside a folder of theirs (an earlier install run as root may
# have made it, or it is theirs but read-only) is theirs to mend, never root's to write into:
# each is named, with the commands that mend them all. Root's folders are given back from the
# outermost one that is not the user's, so that no folder below it stays root's.
#
# Root (run by root, or through sudo) acts in no folder that belongs to a user, nor in one that
# lies in such a folder, up to /: that user could change what lies there while root works (turn a
# name into a link to another place, say), and root's files there would be ones that user could
# not change or remove. It is refused before anything, naming the owner and what they run
# themselves.
take_rights() {
  local writes=() reads=() trees=() me d p outer said=() give_back=() allow=() need_root="" owner
  me="$(id -u)"
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    writes+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    reads+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  trees=("$@")
  look_up_owners ${writes[@]+"${writes[@]}"} ${reads[@]+"${reads[@]}"} -- ${trees[@]+"${trees[@]}"}
  as_root=""
  if [ "$me" != 0 ]; then
    for d in ${writes[@]+"${writes[@]}"}; do
      [ -w "$d" ] && [ -x "$d" ] && continue
      p=$d outer=""
      until [ "${owner_of[$p]-}" = "$me" ]; do
        outer=$p
        [ "$p" != / ] || break
        p=${p%/*}
        p=${p:-/}
      done
      if [ "$outer" = / ]; then
        need_root="${need_root:-$d}"
      elif [ -z "$outer" ]; then
        said+=("$script: $(quoted "$d") is yours, but you may not write it.")
        allow+=("$(quoted "$d")")
      else
        said+=("$script: $(quoted "$d") is not yours to write, although it lies in a folder of yours.")
        [[ " ${give_back[*]-} " == *" $(quoted "$outer") "* ]] || give_back+=("$(quoted "$outer")")
      fi
    done
    if [ ${#said[@]} -gt 0 ]; then
      [ ${#give_back[@]} -eq 0 ] ||
        said+=("Have root give back to you what is not yours (an earlier install run as root may have made it):" \
          "    chown -R $(id -un): ${give_back[*]}")
      [ ${#allow[@]} -eq 0 ] || said+=("Give yourself the right to write what is yours:" "    chmod u+w ${allow[*]}")
      printf '%s\n' "${said[@]}" "Then run this again${where_else:+; or $where_else}." >&2
      exit 1
    fi
    [ -n "$need_root" ] || return 0
  fi
  # From here on the script acts as root: no folder it writes in or reads through may be a user's.
  others_folder ${writes[@]+"${writes[@]}"} ${reads[@]+"${reads[@]}"} -- ${trees[@]+"${trees[@]}"}
  if [ -n "$others" ] && [ "${owner_of[$others]}" = "$me" ]; then
    {
      echo "$script: $(quoted "$others") is yours, and $doing would need root for $(quoted "$need_root"):"
      echo "${roots_reason//\$owner/you}. $nothing_done"
      [ -z "$where_else" ] || echo "${where_else^}."
    } >&2
    exit 1
  elif [ -n "$others" ]; then
    owner="$(uid_name "${owner_of[$others]}")"
    {
      echo "$script: $(quoted "$others") belongs to $owner: ${roots_reason//\$owner/$owner}. $nothing_done"
      echo "$owner $owners_way: $again"
      [ -z "${roots_way:-}" ] || echo "$roots_way"
    } >&2
    exit 1
  fi
  if [ "$me" = 0 ]; then
    for d in ${writes[@]+"${writes[@]}"}; do
      if [ ! -w "$d" ] || [ ! -x "$d" ]; then
        echo "$script: $(quoted "$d") cannot be written, not even by root. $nothing_done" >&2
        exit 1
      fi
    done
    return 0
  fi
  if ! root_at_hand; then
    {
      echo "$script: $(quoted "$need_root") is not yours to write, and sudo is not at hand for $doing."
      if [ -n "$where_else" ]; then echo "${where_else^}, or have root run: $again"; else echo "Have root run: $again"; fi
    } >&2
    exit 1
  fi
  as_root="$sudo"
}

# Brings the caches of menu entries and icon lookups under prefix $1 up to date where they are there
# (none is made), through $as_root, saying as scripts/$script what failed. Returns 1 when a cache
# stayed as it was for a fault (see refresh_cache).
refresh_caches() {
  local status=0
  refresh_cache "$1/share/applications" mimeinfo.cache update-desktop-database -q || status=1
  refresh_cache "$1/share/icons/hicolor" icon-theme.cache gtk-update-icon-cache -q -t -f || status=1
  return $status
}

# The temporary folder of refresh_cache while there is one, which the script takes away should it
# be stopped.
scratch=""
# Makes cache $2 of folder $1 anew with tool $3 (its options after it; the folder comes last), when
# that cache is a file there and the tool is at hand. The cache is every program's in that prefix,
# and a tool may fail without a word (update-desktop-database ends with status 0 on a full disk,
# over an emptied cache; gtk-update-icon-cache aborts, leaving its half-made file beside the
# cache), so it is made anew elsewhere: in a temporary folder that mirrors the folder by links,
# twice, which must give the same bytes both times, as writes a full disk cuts short cannot. It is
# then written beside the cache under a name of its own (new_made_name), read back, and takes the
# cache's name, with the cache's mode and readable by every user whatever the umask. A fault
# leaves the cache as it was: it is named, with why and what brings it up to date, and the
# status is 1.
refresh_cache() {
  local folder=$1 name=$2 cache=$1/$2 mode why="" status run
  shift 2
  [ -f "$cache" ] && [ ! -L "$cache" ] && command -v "$1" >/dev/null || return 0
  mode="$(stat -c %a -- "$cache")"
  scratch="$(mktemp -d)"
  if ! cp -rs -- "$folder" "$scratch/tree" 2>"$scratch/said"; then
    why="it could not be made anew in the temporary folder $(quoted "$scratch") ($(head -n 1 "$scratch/said"))"
  else
    # gtk-update-icon-cache makes no cache for a theme without icons, and removes the one there.
    for run in first second; do
      status=0
      rm -f -- "$scratch/tree/$name" "$scratch/tree/.$name"
      # (A tool that ends by a signal is said below, once, without the shell's own line for it.)
      { "$@" "$scratch/tree" >/dev/null 2>"$scratch/said"; } 2>/dev/null || status=$?
      if [ $status -ne 0 ]; then
        why="it ended with status $status"
        [ $status -le 128 ] || why="it was ended by SIG$(kill -l $((status - 128)))"
        why="$1 could not make it anew: $why$(head -n 1 "$scratch/said" | sed 's/^/: /')"
        break
      fi
      [ $run = second ] || [ ! -e "$scratch/tree/$name" ] || mv -f -T -- "$scratch/tree/$name" "$scratch/first"
    done
    if [ -z "$why" ] && [ -e "$scratch/first" ] && [ -e "$scratch/tree/$name" ]; then
      [ -s "$scratch/first" ] && cmp -s -- "$scratch/first" "$scratch/tree/$name" ||
        why="$1 could not make it whole in the temporary folder $(quoted "$scratch") (is that disk full?)"
    elif [ -z "$why" ] && { [ -e "$scratch/first" ] || [ -e "$scratch/tree/$name" ]; }; then
      why="$1 made it only once of two times in the temporary folder $(quoted "$scratch") (is that disk full?)"
    fi
  fi
  if [ -z "$why" ] && [ ! -e "$scratch/first" ]; then
    from_folder "$folder" $as_root rm -f -- "$name" || why="its folder moved while it was made anew"
  elif [ -z "$why" ]; then
    new_made_name
    status=0
    # shellcheck disable=SC2016 # the script's own arguments
    from_folder "$folder" $as_root bash -c 'umask "$1" && set -C && exec 3>"$3" || exit 1
      cat -- "$2" >&3 && exec 3>&- && cmp -s -- "$2" "$3" && mv -f -T -- "$3" "$4" || { rm -f -- "$3"; exit 1; }' \
      bash "$(printf '%o' $((0777 & ~(8#$mode | 8#444))))" "$scratch/first" "$made_name" "$name" 2>/dev/null ||
      status=$?
    case $status in
      0) ;;
      3) why="its folder moved while it was made anew" ;;
      *) why="the new one could not be written beside it (is the disk full?)" ;;
    esac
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

# Runs a command from within folder $1 (links resolved), the command naming what it acts on from
# there, once that folder is found where it was: a folder on the way that someone turns into a
# link after it was looked at cannot lead the command elsewhere. Ends with status 3, running
# nothing, when the folder is not found there.
from_folder() {
  local folder=$1
  shift
  (
    cd -P -- "$folder" 2>/dev/null && [ "$PWD" = "$folder" ] || exit 3
    "$@"
  )
}

# Reads groups from standard input, each a folder (absolute, links resolved) and names in it,
# every one ended by a NUL and the group by an empty one, and runs the command given ($@) on the
# names of each group from within its folder (from_folder); prints each folder not found where
# it was, ended by a NUL. Run by a shell of its own (in_folders_run), so that a long list costs
# one process start per folder at most.
in_folders() {
  local folder name names status
  while IFS= read -r -d '' folder; do
    names=()
    while IFS= read -r -d '' name && [ -n "$name" ]; do names+=("$name"); done
    [ ${#names[@]} -gt 0 ] || continue
    status=0
    printf '%s\0' "${names[@]}" | from_folder "$folder" xargs -0 "$@" || status=$?
    [ $status != 3 ] || printf '%s\0' "$folder"
  done
  return 0
}
# Runs in_folders with the command given, through $as_root, in a shell of its own.
in_folders_run() {
  $as_root bash -c "$(declare -f in_folders from_folder)"'
in_folders "$@"' in_folders "$@"
}
