#!/bin/sh
# `make install` and `make uninstall`. Install records each file it put under PREFIX (in
# DESTDIR, when one is given) with its checksum, in a record kept beside them
# (PREFIX/share/sealix/installed), so that `make clean` or another build tree leaves it be:
# one record per destination, whichever tree installed there. Uninstall removes the files of
# that record only, and each only while it is still what install put there, so that a file
# changed since and the user's own files stay.
# Usage: scripts/install.sh install|uninstall BUILD PREFIX [DESTDIR]
set -eu
action=$1 build=$2 prefix=$3 destdir=${4:-}
case $destdir in
  '' | /*) ;;
  *) destdir=$(pwd)/$destdir ;;
esac
where=$destdir$prefix
records=$where/share/sealix
record=$records/installed

# The sum a line of the record gives, and its file.
sum_of_line() { printf '%s\n' "${1%%  *}"; }
file_of_line() { printf '%s\n' "${1#*  }"; }
unchanged() {   # unchanged SUM FILE: FILE is still a plain file with that checksum
  [ -f "$2" ] && [ ! -L "$2" ] && [ "$(sha256sum <"$2" | cut -d' ' -f1)" = "$1" ]
}

install_files() {
  if [ -n "$destdir" ]; then export DESTDIR="$destdir"; else unset DESTDIR; fi
  cmake --install "$build" --prefix "$prefix" --strip
  mkdir -p "$records"
  while IFS= read -r f || [ -n "$f" ]; do
    sha256sum "$destdir$f"
  done <"$build/install_manifest.txt" >"$record.new"
  # Files of an earlier install here that this one did not write stay in the record while
  # they are as that install left them.
  if [ -f "$record" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      f=$(file_of_line "$line")
      grep -qxF "${f#"$destdir"}" "$build/install_manifest.txt" && continue
      if unchanged "$(sum_of_line "$line")" "$f"; then printf '%s\n' "$line"; fi
    done <"$record" >>"$record.new"
  fi
  mv "$record.new" "$record"
}

uninstall_files() {
  [ -f "$record" ] || { echo "nothing was installed under $where by make install"; exit 1; }
  while IFS= read -r line || [ -n "$line" ]; do
    f=$(file_of_line "$line")
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then
      continue
    elif unchanged "$(sum_of_line "$line")" "$f"; then
      rm -f "$f" && echo "removed $f"
      case $f in */doc/sealix/*) rmdir "${f%/*}" 2>/dev/null || true ;; esac
    else
      echo "kept $f: changed since make install put it there"
    fi
  done <"$record"
  rm -f "$record"
  rmdir "$records" 2>/dev/null || true
}

case $action in
  install) install_files ;;
  uninstall) uninstall_files ;;
  *) echo "usage: $0 install|uninstall BUILD PREFIX [DESTDIR]" >&2; exit 2 ;;
esac
