#!/bin/sh
# Checks that the Debian packages a build needs are present; installs them when run as root.
# Usage: scripts/deps.sh build|test|bench|deb
set -eu
need="cmake g++ make pkg-config libncurses-dev"
case ${1:-build} in
  # tic (ncurses-bin) compiles the terminal types of the tests without line drawing or cursor
  # addressing; localedef takes the locale sources (locales) to make the tests' Latin-1 locale;
  # mkfs.ext4 (e2fsprogs) and mount make and loop-mount a volume of whole-second times.
  test) need="$need libgtest-dev libvterm-dev clang libclang-rt-dev openssl fusefat dosfstools attr acl ncurses-bin locales e2fsprogs mount" ;;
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
