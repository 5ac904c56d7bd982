#!/bin/sh
# Checks that what a build needs is present. On Debian and its derivatives (a package
# database that holds dpkg, and apt-get) it asks dpkg for the packages and installs the
# missing ones when run as root; elsewhere it looks for the tools, pkg-config modules and
# files themselves and names each missing one with its Debian, Fedora and Arch package. `make ... DEPS=no` skips it.
# Usage: scripts/deps.sh build|test|bench|deb
set -eu
want=${1:-build}

# GROUP  CHECK  DEBIAN  FEDORA  ARCH   ("-": the distribution has no such package)
# CHECK is tool:A|B (a command, any of them), pc:MODULE (pkg-config), file:PATH, or fuzzer
# (clang links a libFuzzer target). For the tests: tic compiles terminal types without line
# drawing or cursor addressing; localedef takes the locale sources to make a Latin-1 locale;
# gdb holds a pass at the step that replaces its file; e2fsprogs gives chattr and mkfs.ext4,
# and mount loop-mounts the volumes mkfs.ext4 makes; groff renders the manual at 80 columns.
# The file-system matrix makes its volumes with each file system's own tools: mkfs.xfs,
# mkfs.btrfs, mkfs.exfat with the exfat-fuse driver (where the kernel has no exfat), and
# mkntfs with the ntfs-3g driver; fusefat and mkfs.fat serve it too. The benchmarks measure
# against openssl, the nnn file manager and fio's direct writes (the disk's floor). The
# recovery benchmark makes its corpus with the real writers of each kind: Python's zlib and
# PIL, ImageMagick, libjpeg's cjpeg, libtiff's tiffcp, the compressors and archivers, sqlite3,
# sox, lame, flac, oggenc, ffmpeg, msgfmt for .mo files, and the fonts of a font package.
NEEDS='
build tool:c++|g++|clang++ g++ gcc-c++ gcc
build tool:cmake cmake cmake cmake
build tool:make make make make
build tool:pkg-config|pkgconf pkg-config pkgconf-pkg-config pkgconf
build pc:ncursesw libncurses-dev ncurses-devel ncurses
tests pc:gtest libgtest-dev gtest-devel gtest
tests pc:vterm libvterm-dev libvterm-devel libvterm
test tool:clang++ clang clang clang
test fuzzer libclang-rt-dev compiler-rt compiler-rt
tests tool:openssl openssl openssl openssl
test tool:fusefat fusefat - -
test tool:mkfs.fat dosfstools dosfstools dosfstools
test tool:setfattr attr attr attr
test tool:setfacl acl acl acl
test tool:tic ncurses-bin ncurses ncurses
test file:/usr/share/i18n/locales/fr_FR locales glibc-locale-source glibc
test tool:gdb gdb gdb gdb
test tool:chattr e2fsprogs e2fsprogs e2fsprogs
test tool:mkfs.ext4 e2fsprogs e2fsprogs e2fsprogs
test tool:mount mount util-linux util-linux
test tool:mkfs.xfs xfsprogs xfsprogs xfsprogs
test tool:mkfs.btrfs btrfs-progs btrfs-progs btrfs-progs
test tool:mkfs.exfat exfatprogs exfatprogs exfatprogs
test tool:mount.exfat-fuse exfat-fuse fuse-exfat fuse-exfat
test tool:ntfs-3g ntfs-3g ntfs-3g ntfs-3g
test tool:mkntfs ntfs-3g ntfsprogs ntfs-3g
test tool:zsh zsh zsh zsh
test tool:fish fish fish fish
test tool:shellcheck shellcheck ShellCheck shellcheck
test tool:groff groff-base groff groff
bench tool:nnn nnn nnn nnn
bench tool:fio fio fio fio
bench file:/usr/lib/python3/dist-packages/PIL python3-pil python3-pillow python-pillow
bench tool:convert imagemagick ImageMagick imagemagick
bench tool:cjpeg libjpeg-turbo-progs libjpeg-turbo-utils libjpeg-turbo
bench tool:tiffcp libtiff-tools libtiff-tools libtiff
bench tool:zstd zstd zstd zstd
bench tool:xz xz-utils xz xz
bench tool:bzip2 bzip2 bzip2 bzip2
bench tool:7z p7zip-full p7zip p7zip
bench tool:zip zip zip zip
bench tool:ar binutils binutils binutils
bench tool:sqlite3 sqlite3 sqlite sqlite
bench tool:sox sox sox sox
bench tool:lame lame lame lame
bench tool:flac flac flac flac
bench tool:oggenc vorbis-tools vorbis-tools vorbis-tools
bench tool:ffmpeg ffmpeg ffmpeg ffmpeg
bench tool:msgfmt gettext gettext gettext
bench file:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core dejavu-sans-fonts ttf-dejavu
deb tool:dpkg-buildflags dpkg-dev dpkg-dev dpkg
deb tool:dpkg-parsechangelog dpkg-dev dpkg-dev dpkg
deb tool:dpkg-shlibdeps dpkg-dev dpkg-dev dpkg
deb tool:dpkg-deb dpkg dpkg dpkg
deb tool:strip binutils binutils binutils
deb tool:lintian lintian - -
'
# The groups each command needs: "tests" is what the tests and the benchmarks share.
case $want in
  build) groups="build" ;;
  test) groups="build tests test" ;;
  bench) groups="build tests bench" ;;
  deb) groups="build deb" ;;
  *) echo "usage: $0 build|test|bench|deb" >&2; exit 2 ;;
esac

present() {   # present CHECK
  case $1 in
    tool:*)
      IFS='|'
      for t in ${1#tool:}; do
        if command -v "$t" >/dev/null 2>&1; then unset IFS; return 0; fi
      done
      unset IFS
      return 1 ;;
    pc:*) pkg-config --exists "${1#pc:}" 2>/dev/null ;;
    file:*) [ -e "${1#file:}" ] ;;
    fuzzer)
      printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null >/dev/null 2>&1 ;;
  esac
}

described() {
  case $1 in
    tool:*) echo "the command ${1#tool:}" | sed 's/|/ or /g' ;;
    pc:*) echo "the pkg-config module ${1#pc:}" ;;
    file:*) echo "${1#file:}" ;;
    fuzzer) echo "clang's libFuzzer" ;;
  esac
}

# The lines of NEEDS for the groups asked for.
needed() {
  echo "$NEEDS" | while read -r group check debian fedora arch; do
    case " $groups " in *" $group "*) echo "$check $debian $fedora $arch" ;; esac
  done
}

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q '^install ok installed'; }

with_dpkg() {
  missing=$(needed | while read -r _ debian _ _; do echo "$debian"; done | awk '!seen[$0]++' | while read -r debian; do
    installed "$debian" || printf ' %s' "$debian"
  done)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # shellcheck disable=SC2086 # one word per package
    apt-get install -y -qq $missing >/dev/null
  else
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get install$missing" >&2
    return 1
  fi
}

without_dpkg() {
  missing=$(needed | while read -r check debian fedora arch; do
    present "$check" || echo "  $(described "$check"): Debian $debian, Fedora $fedora, Arch $arch"
  done)
  [ -z "$missing" ] && return 0
  {
    echo "missing for make $want (what, then its package on each distribution):"
    echo "$missing"
    echo "install them with the system's package manager; DEPS=no skips this check"
  } | sed 's/ -,/ (none),/g; s/ -$/ (none)/' >&2
  return 1
}

# Debian, or a derivative, is a package database that holds dpkg itself, and apt-get to
# install from: a dpkg-query alone (an empty database, as another system may carry) is not.
if command -v apt-get >/dev/null 2>&1 && command -v dpkg-query >/dev/null 2>&1 && installed dpkg; then
  with_dpkg
else
  without_dpkg
fi
