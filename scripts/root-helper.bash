# Sourced by scripts/install-deps, which may have to act as root to install packages: it finds out
# before any long step whether it can, so that a missing right stops it at once.

# Sets `sudo` to what runs a command as root: nothing for root, "sudo" for a user who may use
# it now, without a password or with one asked on the terminal at once (which also finds out
# whether sudo lets the user in at all). Fails, with sudo's own words if it said any, when
# neither is at hand: sudo is not installed, refuses the user, or has no terminal to ask on.
root_at_hand() {
  sudo=""
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null 2>&1 || return 1
  sudo="sudo"
  sudo -n true 2>/dev/null && return 0
  { : </dev/tty; } 2>/dev/null || return 1
  sudo -v
}
