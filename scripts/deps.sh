#!/bin/sh
# Checks that the Debian packages a build needs are present; installs them when run as root.
# Usage: scripts/deps.sh build|test|bench|deb
set -eu
need="cmake g++ make pkg-config libncurses-dev"
case ${1:-build} in
  # tic (ncurses-bin) compiles the terminal types of the tests without line drawing or cursor
  # addressing; localedef takes the locale sources (locales) to make the tests' Latin-1 locale.
  # gdb holds a pass at the step that replaces its file; e2fsprogs gives chattr and mkfs.ext4,
  # and mount loop-mounts the volumes mkfs.ext4 makes.
  test) need="$need libgtest-dev libvterm-dev clang libclang-rt-dev openssl fusefat dosfstools attr acl ncurses-bin locales gdb e2fsprogs mount" ;;
  # The benchmarks build with the tests and measure against openssl and the nnn file manager.
  bench) need="$need libgtest-dev libvterm-dev openssl nnn" ;;
  deb) need="$need dpkg-dev" ;;
esac
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq $missing >/dev/null
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install$missing" >&2
  exit 1
fi
