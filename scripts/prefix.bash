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

# What each path looked up (look_up) is, not following a link: "uid gid mode type", with the
# mode in octal as stat prints it and the type d (a folder), l (a link), f (a file) or x
# (another kind); "-" where nothing is.
declare -A entry_of=()
# Looks up the paths given that have not been looked up yet: one program for all of them, so
# that a long list costs little per path.
look_up() {
  local want=() p uid gid mode type
  for p in "$@"; do
    [ -z "${entry_of[$p]+x}" ] || continue
    entry_of[$p]=-
    want+=("$p")
  done
  [ ${#want[@]} -gt 0 ] || return 0
  while IFS=$'\t' read -r -d '' uid gid mode type p; do
    case $type in
      directory) type=d ;;
      'symbolic link') type=l ;;
      regular*) type=f ;;
      *) type=x ;;
    esac
    entry_of[$p]="$uid $gid $mode $type"
  done < <(printf '%s\0' "${want[@]}" | LC_ALL=C xargs -0 stat --printf '%u\t%g\t%a\t%F\t%n\0' -- 2>/dev/null)
}
# Looks up the paths given (absolute) and every folder above each up to /.
look_up_ways() {
  local p ways=()
  for p in "$@"; do
    while [ -n "$p" ] && [ -z "${entry_of[$p]+x}" ]; do
      ways+=("$p")
      p=${p%/*}
    done
  done
  ways+=(/)
  look_up "${ways[@]}"
}
# Whether path $1 (looked up) is root's alone: root's, and no one else may write it.
roots_alone() {
  local uid gid mode type
  read -r uid gid mode type <<<"${entry_of[$1]--}"
  [ "$uid" = 0 ] && (((8#$mode & 8#022) == 0))
}

# The rule root acts by, run by root or through sudo, in the install and the removal alike:
# root reads, writes and removes only in a tree that no one but root can change. Every folder it
# acts in, and every folder on the way to it from /, is root's and no one else may write it; a
# link on the way is followed, as it lies in such a folder (only root could have laid it), and
# the way to what it names is held to the same rule. Above the prefix a folder others may write
# only with the sticky bit (/tmp) is passed through, where what root uses in it is there and is
# root's, which no one else may then rename or remove. The list the install lays, and the
# program root runs, are root's alone too, and so is every folder of the trees the caches' tools
# read. Where the rule holds, nothing root acts on can change while it works, by anyone else.
#
# What root_rule found against it: each path once, the outer ones first as found, and in
# fault_of what is wrong there: owner (it is not root's), write (others may write it), make:NAME
# (others may write it, and root would make NAME in it), loop (links that lead on and on) or
# unseen (it could not be looked into).
faults=()
declare -A fault_of=()
add_fault() {
  [ -z "${fault_of[$1]+x}" ] || return 0
  faults+=("$1")
  fault_of[$1]=$2
}
# Adds path $1 (looked up) as a fault of its owner or of who may write it, unless it is root's
# alone; one that could not be looked up (by a user who may not look into a folder on the way)
# is a fault too.
hold_to_rule() {
  roots_alone "$1" && return 0
  case ${entry_of[$1]%% *} in
    -) add_fault "$1" unseen ;;
    0) add_fault "$1" write ;;
    *) add_fault "$1" owner ;;
  esac
}
# Walks path $1 (absolute) from / as root reaches it, following links, holding to the rule every
# folder on the way and what the path ends at: a folder, a file, or, where the rest of the path
# is not there, the folder root would make it in. Only a folder above $2 (the prefix), which
# root passes through, may be a sticky one. The first fault on the way ends the walk.
walk_as_root() {
  local top=$2 cur=/ p name type target links=0 i=0 k mode
  local parts=() more=()
  mapfile -t -d / parts < <(printf '%s' "${1#/}")
  while [ $i -lt ${#parts[@]} ]; do
    name=${parts[i]}
    i=$((i + 1))
    case $name in
      '' | .) continue ;;
      ..)
        cur=${cur%/*} cur=${cur:-/}
        continue
        ;;
    esac
    p=${cur%/}/$name
    look_up "$cur" "$p"
    type=${entry_of[$p]##* }
    if ! roots_alone "$cur"; then
      read -r _ _ mode _ <<<"${entry_of[$cur]}"
      if [[ "$top" != "${cur%/}"/* ]] || [ "${entry_of[$cur]%% *}" != 0 ] || (((8#${mode:-0} & 8#1000) == 0)); then
        hold_to_rule "$cur"
        return 0
      elif [ "$type" = - ]; then
        add_fault "$cur" "make:$name"
        return 0
      elif [ "${entry_of[$p]%% *}" != 0 ]; then
        add_fault "$p" owner
        return 0
      fi
    fi
    case $type in
      d) cur=$p ;;
      l)
        links=$((links + 1))
        if [ $links -gt 40 ]; then
          add_fault "$p" loop
          return 0
        fi
        target="$(readlink -- "$p")"
        mapfile -t -d / more < <(printf '%s' "$target")
        [[ "$target" != /* ]] || cur=/
        parts=(${more[@]+"${more[@]}"} "${parts[@]:i}")
        i=0
        ;;
      -)
        # Nothing there, where root would make it; or nothing the user who looks (before asking
        # for sudo) may see.
        if [ ! -x "$cur" ]; then
          add_fault "$cur" unseen
          return 0
        fi
        break
        ;;
      *)
        # A file: the end of the way, or a file on it, which the scripts' own checks name.
        for ((k = i; k < ${#parts[@]}; k++)); do
          case ${parts[k]} in '' | .) ;; *) return 0 ;; esac
        done
        hold_to_rule "$p"
        return 0
        ;;
    esac
  done
  hold_to_rule "$cur"
}
# Holds to the rule the ways to the paths given (walk_as_root, the prefix $1 first) and, after
# --, every folder in the trees given, which the caches' tools read and follow into. Sets faults.
root_rule() {
  local top=$1 paths=() p uid gid mode
  shift
  faults=() fault_of=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    paths+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  look_up_ways ${paths[@]+"${paths[@]}"}
  for p in ${paths[@]+"${paths[@]}"}; do walk_as_root "$p" "$top"; done
  [ $# -gt 0 ] || return 0
  while IFS=$'\t' read -r -d '' uid gid mode p; do
    if [ "$uid" = - ]; then
      # A folder find could not look into (for the user who looks, before asking for sudo).
      add_fault "$1" unseen
      continue
    fi
    entry_of[$p]="$uid $gid $mode d"
    hold_to_rule "$p"
  done < <(find -H "$@" -type d -printf '%U\t%G\t%m\t%p\0' 2>/dev/null || printf -- '-\t-\t-\t\0')
}

# What is wrong with fault $1 (root_rule), said with its path, owner and mode.
fault_said() {
  local uid gid mode type who
  read -r uid gid mode type <<<"${entry_of[$1]--}"
  quote "$1"
  case ${fault_of[$1]} in
    loop) echo "$q is a link to a link, and so on, more than 40 times" ;;
    unseen) echo "$q could not be looked into" ;;
    owner)
      if [ "$uid" = "$(id -u)" ]; then echo "$q is yours (mode $mode)"; else echo "$q belongs to $(uid_name "$uid") (mode $mode)"; fi
      ;;
    *)
      if (((8#$mode & 8#002) != 0)); then
        who="anyone"
      else
        who="group $(getent group "$gid" | cut -d: -f1 | grep . || echo "$gid")"
      fi
      printf '%s' "$q is root's, but $who may write it (mode $mode)"
      [[ "${fault_of[$1]}" != make:* ]] || printf '%s' ", and root would make $(quoted "${1%/}/${fault_of[$1]#make:}") in it"
      echo
      ;;
  esac
}

# Ends the script with status 1, before anything, saying what root_rule found: each fault
# outside the others (one inside another goes back to root with it), with its owner and mode,
# and the ways forward: giving it back to root, with the commands; the install for the user
# whose folder holds the prefix, run by them; the install for one user alone (alone_way, for
# root; where_else, for a user). The script sets top (the prefix), roots_act ("installs"),
# nothing_done, again, owners_way, roots_way (what root may do for that user), alone_way and
# where_else (the last three may be empty) and, for a user who needs root, doing.
refuse_as_root() {
  local me f g name kind uid gid mode type who said=() back=() chowned="" open=() made=() users=() list_named=""
  me="$(id -u)"
  for f in "${faults[@]}"; do
    for g in "${faults[@]}"; do [[ "$f" != "${g%/}"/* ]] || continue 2; done
    read -r uid gid mode type <<<"${entry_of[$f]--}"
    kind=${fault_of[$f]}
    quote "$f"
    said+=("    $(fault_said "$f")")
    case $kind in loop | unseen) continue ;; esac
    [ "$f" != "${list:-}" ] || said[-1]+=": the list of what the install laid, which the removal removes"
    [ "$f" != "${list:-}" ] || list_named=1
    # Inside the prefix (or where a link leads out of it), what is not root's alone goes back to
    # root whole; the prefix and the folders above it are their owner's (who installs there
    # themselves) or are closed to others on their own.
    if [[ "$top" != "$f" && "$top" != "${f%/}"/* ]]; then
      back+=("$q")
      [ "$kind" != owner ] || chowned=1
    elif [ "$kind" = owner ]; then
      [[ " ${users[*]-} " == *" $uid "* ]] || users+=("$uid")
    elif [[ "$kind" == make:* ]]; then
      made+=("$(quoted "${f%/}/${kind#make:}")")
    else
      open+=("$q")
    fi
  done
  {
    if [ "$me" = 0 ]; then
      echo "$script: root $roots_act only where no one but root can change a folder on the way, nor the list:" \
        "one who can could turn a name there into a link to another place while root works. Here:"
    else
      echo "$script: $doing needs root for $(quoted "$need_root"), and root $roots_act only where no one but root" \
        "can change a folder on the way, nor the list: one who can could turn a name there into a link to another" \
        "place while root works. Here:"
    fi
    printf '%s\n' "${said[@]}"
    echo "$nothing_done"
    who=""
    [ "$me" = 0 ] || who="Have root "
    if [ ${#back[@]} -gt 0 ] || [ ${#open[@]} -gt 0 ]; then
      echo "${who:-L}${who:+l}ook at what it holds (root follows a link there to wherever it leads${list_named:+, and"\
" the removal removes what the list names}), then make it root's alone and run this again:"
      [ ${#back[@]} -eq 0 ] || [ -z "$chowned" ] || echo "    chown -R root: ${back[*]}"
      [ ${#back[@]} -eq 0 ] || echo "    chmod -R go-w ${back[*]}"
      [ ${#open[@]} -eq 0 ] || echo "    chmod go-w ${open[*]}"
    fi
    if [ ${#made[@]} -gt 0 ]; then
      echo "${who:-M}${who:+m}ake the folder root would make there, root's alone, and run this again:"
      echo "    mkdir -m 755 -- ${made[*]}"
    fi
    for uid in ${users[@]+"${users[@]}"}; do
      name="$(uid_name "$uid")"
      echo "$name $owners_way: $again"
    done
    [ ${#users[@]} -eq 0 ] || [ -z "${roots_way:-}" ] || echo "$roots_way"
    who=$where_else
    [ "$me" != 0 ] || who=$alone_way
    if [ ${#users[@]} -eq 0 ] && [ -n "$who" ]; then
      if [ ${#back[@]} -gt 0 ] || [ ${#open[@]} -gt 0 ] || [ ${#made[@]} -gt 0 ]; then echo "Or $who."; else echo "${who^}."; fi
    fi
  } >&2
  exit 1
}

# Finds out whose rights scripts/$script needs and whether it may take them, before it changes
# anything. The folders given are those it writes in (each there); after -- come the paths it
# reads (the list, the folders it looks into), and after a second -- the trees its tools read
# (the caches' folders). Sets as_root to what runs a command as root ("" when the user's own
# rights do), or stops with status 1 saying why and what mends it (see refuse_as_root for what
# the script sets besides where_else, where the user could do it without root; may be empty).
#
# A folder the user may not write inside a folder of theirs (an earlier install run as root may
# have made it, or it is theirs but read-only) is theirs to mend, never root's to write into:
# each is named, with the commands that mend them all. Root's folders are given back from the
# outermost one that is not the user's, so that no folder below it stays root's. Root, run by
# root or through sudo, acts only as root_rule allows.
take_rights() {
  local writes=() reads=() trees=() me d p outer said=() give_back=() allow=() real=()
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
  as_root="" need_root=""
  if [ "$me" != 0 ]; then
    for d in ${writes[@]+"${writes[@]}"}; do real+=("$(realpath -m -- "$d")"); done
    look_up_ways ${real[@]+"${real[@]}"}
    for d in ${real[@]+"${real[@]}"}; do
      [ -w "$d" ] && [ -x "$d" ] && continue
      p=$d outer=""
      until [ "${entry_of[$p]%% *}" = "$me" ]; do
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
  root_rule "$top" ${reads[@]+"${reads[@]}"} ${writes[@]+"${writes[@]}"} -- ${trees[@]+"${trees[@]}"}
  [ ${#faults[@]} -eq 0 ] || refuse_as_root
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

# What a stopped install or removal left under a made name (new_made_name) in the folders given:
# a file laid partway beside its place, or the temporary folder of a cache's refresh. Printed one
# a line.
leftovers() {
  local d f
  for d in "$@"; do
    for f in "$d"/.orvanta-????????????; do
      [[ "${f##*/}" =~ $made_name_pattern ]] && { [ -e "$f" ] || [ -L "$f" ]; } && printf '%s\n' "$f"
    done
  done
  return 0
}

# The longest a cache's tool may run, in seconds: one that has not ended by then is stopped.
cache_tool_limit=60
# Brings the caches of menu entries and icon lookups under prefix $1 up to date where they are
# there (none is made), saying as scripts/$script what failed; the temporary folders the
# refreshes need are made in the install's own folder, share/orvanta, where the next install or
# removal takes what a stop left (leftovers). Returns 1 when a cache stayed as it was for a
# fault (see refresh_cache). Run as itself (caches_command), through sudo where need be.
refresh_caches() {
  local status=0
  refresh_cache "$1/share/applications" mimeinfo.cache "$1/share/orvanta" update-desktop-database -q || status=1
  refresh_cache "$1/share/icons/hicolor" icon-theme.cache "$1/share/orvanta" gtk-update-icon-cache -q -t -f || status=1
  return $status
}
# The temporary folder of refresh_cache while there is one, which the script takes away should
# it be stopped.
scratch=""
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
  local folder name=$2 in=$3 cache mode why="" status run start told=""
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
  # (What a tool says is kept in memory: the disk may be full.)
  if ! told="$(mkdir -m 700 -- "$scratch" 2>&1 && cp -rs -- "$folder" "$scratch/tree" 2>&1)"; then
    why="the copy of its folder by links that $1 reads could not be made in $(quoted "$in")"
    [ -z "$told" ] || why+=" (${told%%$'\n'*})"
  else
    # gtk-update-icon-cache makes no cache for a theme without icons, and removes the one there.
    for run in first second; do
      status=0
      rm -f -- "$scratch/tree/$name" "$scratch/tree/.$name"
      start=$SECONDS
      # (A tool that ends by a signal is said below, once, without the shell's own line for it.)
      { told="$(timeout --foreground -k 5 "$cache_tool_limit" "$@" "$scratch/tree" 2>&1 >/dev/null)"; } 2>/dev/null ||
        status=$?
      if [ $status = 124 ] || { [ $status = 137 ] && [ $((SECONDS - start)) -ge "$cache_tool_limit" ]; }; then
        why="$1 did not end within $cache_tool_limit seconds, and was stopped"
        break
      elif [ $status -ne 0 ]; then
        why="it ended with status $status"
        [ $status -le 128 ] || why="it was ended by SIG$(kill -l $((status - 128)))"
        why="$1 could not make it anew: $why${told:+: ${told%%$'\n'*}}"
        break
      fi
      [ $run = second ] || [ ! -e "$scratch/tree/$name" ] || mv -f -T -- "$scratch/tree/$name" "$scratch/first"
    done
    if [ -z "$why" ] && [ -e "$scratch/first" ] && [ -e "$scratch/tree/$name" ]; then
      if [ ! -s "$scratch/first" ]; then
        why="$1 made it empty"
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
      why="the new one could not be written beside it (is the disk full?)"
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
# Sets caches_command to what runs refresh_caches on prefix $1 as a program of its own (through
# sudo, or in a step of the install's own), taking its temporary folder away should it be ended.
set_caches_command() {
  # shellcheck disable=SC2016 # the command's own text
  caches_command=(bash -c "$(declare -f refresh_caches refresh_cache new_made_name quote quoted)"'
made_name_pattern=$1 script=$2 cache_tool_limit=$3 scratch=""
for signal in HUP INT TERM; do
  trap '\''[ -z "$scratch" ] || rm -rf -- "$scratch"; trap - '\''$signal'\''; kill -'\''$signal'\'' $$'\'' $signal
done
refresh_caches "$4"' refresh-caches "$made_name_pattern" "$script" "$cache_tool_limit" "$1")
}
