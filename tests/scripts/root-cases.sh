# What the script tests' cases share (those that only root can run, too); sourced by them.

# Ends the case as failed, saying why.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Skips the case (status 77) with reason unless it runs as root.
only_as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: $1"
    exit 77
  fi
}

# Sets user to the ordinary user the tests run as besides root (ORV_CI_USER, else orvci), made
# with a home of its own when missing.
ci_user() {
  user="${ORV_CI_USER:-orvci}"
  id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
}
