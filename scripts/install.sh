#!/bin/sh
# `make install` and `make uninstall`. Install records each file it put under PREFIX (in
# DESTDIR, when one is given) with its checksum, in a record of that destination's own;
# uninstall removes the files of that record only, and each only while it is still what
# install put there, so that another install's files, a file changed since and the user's
# own files stay.
# Usage: scripts/install.sh install|uninstall BUILD PREFIX [DESTDIR]
set -eu
action=$1 build=$2 prefix=$3 destdir=${4:-}
case $destdir in
  '' | /*) ;;
  *) destdir=$(pwd)/$destdir ;;
esac
records=$build/installed
record=$records/$(printf '%s\n%s\n' "$destdir" "$prefix" | md5sum | cut -c1-16)
where=$destdir$prefix

install_files() {
  if [ -n "$destdir" ]; then export DESTDIR="$destdir"; else unset DESTDIR; fi
  cmake --install "$build" --prefix "$prefix" --strip
  mkdir -p "$records"
  while IFS= read -r f || [ -n "$f" ]; do
    sha256sum "$destdir$f"
  done <"$build/install_manifest.txt" >"$record.new"
  mv "$record.new" "$record"
}

uninstall_files() {
  [ -f "$record" ] || { echo "nothing was installed under $where by make install from $build"; exit 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    sum=${line%%  *}
    f=${line#*  }
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then
      continue
    elif [ -f "$f" ] && [ ! -L "$f" ] && [ "$(sha256sum <"$f" | cut -d' ' -f1)" = "$sum" ]; then
      rm -f "$f" && echo "removed $f"
      case $f in */doc/sealix/*) rmdir "${f%/*}" 2>/dev/null || true ;; esac
    else
      echo "kept $f: changed since make install put it there"
    fi
  done <"$record"
  rm -f "$record"
}

case $action in
  install) install_files ;;
  uninstall) uninstall_files ;;
  *) echo "usage: $0 install|uninstall BUILD PREFIX [DESTDIR]" >&2; exit 2 ;;
esac
