#!/bin/sh
# Installs the named Debian packages for the scripts that find them missing.
#   sh tools/install-packages.sh WHAT PACKAGE...      (WHAT names them in the messages)
# Only root can install; anyone else gets a note, and the caller goes on without them.
set -u
what=$1
shift
[ $# -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "note: not root, so these $what stay missing: $*" >&2
    exit 0
fi
echo "installing $what: $*"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null || true
apt-get install -y -qq --no-install-recommends "$@" >/dev/null || {
    echo "warning: could not install some of: $*" >&2
}
exit 0
