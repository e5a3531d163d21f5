# Sourced by scripts/install and scripts/uninstall: what an install lays, reading their
# arguments, printing paths so that they can be pasted into a shell and users by name, and the
# caches of the prefix both bring up to date.

# The folders an install lays its files into and those files, under the prefix (as the install
# rules of app/CMakeLists.txt name them).
install_folders=(bin share/applications share/icons/hicolor/scalable/apps share/orvanta)
install_files=(bin/orvanta share/applications/orvanta.desktop share/icons/hicolor/scalable/apps/orvanta.svg
  share/orvanta/installed-files)

# The text as a shell reads it back: as it is when it holds only characters no shell treats
# specially, in single quotes otherwise, and in bash's $'...' form, every byte outside ASCII
# escaped, when it holds a control character or bytes that are not UTF-8 (which single quotes
# would print as they are, to the terminal's confusion).
quoted() {
  local LC_ALL=C
  if ! iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null 2>&1; then
    printf '%q' "$1"
    return
  fi
  case "$1" in
    *[[:cntrl:]]*) printf '%q' "$1" ;;
    '' | *[!A-Za-z0-9_./+:@%,=-]*) printf "'%s'" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# The name of the user whose id is $1, as messages name them ("user 1234" without an account).
uid_name() { getent passwd "$1" | cut -d: -f1 | grep . || echo "user $1"; }

# Reads the arguments of scripts/$1 (install or uninstall), whose usage text is $usage: -h or
# --help prints it and ends; an option neither script knows, a second prefix or an empty one
# ends with status 2. Sets prefix (absolute, links resolved; ~/.local when none is given) and
# named (1 when a prefix was given). A prefix whose name the install cannot write into its list,
# its CMake rules and its menu entry as it stands (a backslash, which CMake takes for a folder
# separator; a semicolon, its list separator; a control character; bytes that are not UTF-8)
# is refused.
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
  refuse_unlayable_name "$script" "the prefix" "$prefix"
  prefix="$(realpath -m -- "$prefix")"
}

# Ends scripts/$1 with status 2 when the folder name $3 (what $2 says it is) holds what the
# install cannot write into its menu entry, its CMake rules and its list as it stands.
refuse_unlayable_name() {
  case "$3" in
    *\\* | *\;* | *[[:cntrl:]]*) ;;
    *) ! iconv -f UTF-8 -t UTF-8 <<<"$3" >/dev/null 2>&1 || return 0 ;;
  esac
  {
    echo "$1: $2 $(quoted "$3") holds a backslash, a semicolon, a control character or bytes that"
    echo "are not UTF-8, which the install cannot write into its menu entry and its list as they stand."
    echo "Choose a folder whose name has none of them."
  } >&2
  exit 2
}

# Brings the caches of menus and icon lookups under the prefix up to date where they are there
# (none is made), through $as_root. Such a cache is every program's in that prefix, and the
# tools write it anew under the umask of the one who runs them: each keeps its mode, readable
# by every user.
refresh_caches() {
  refresh_cache "$1/share/applications/mimeinfo.cache" update-desktop-database -q "$1/share/applications"
  refresh_cache "$1/share/icons/hicolor/icon-theme.cache" gtk-update-icon-cache -q -t -f "$1/share/icons/hicolor"
}

refresh_cache() {
  local cache=$1 mode
  shift
  [ -f "$cache" ] && command -v "$1" >/dev/null || return 0
  mode="$(stat -L -c %a -- "$cache")"
  $as_root "$@" || true
  if [ -f "$cache" ]; then
    $as_root chmod "$(printf '%o' $((8#$mode | 8#444)))" -- "$cache" || true
  fi
}
