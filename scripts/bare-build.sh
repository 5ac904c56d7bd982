#!/bin/sh
# Builds the program as `make build` does on a machine that has only the build packages: a
# scratch build tree where pkg-config sees ncursesw alone and CMake finds no GoogleTest. It
# fails when the program's build reaches for anything the tests or benchmarks need.
set -eu
pcdir=$(pkg-config --variable pcfiledir ncursesw)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/pc"
for m in ncursesw tinfo panelw formw menuw; do
  [ ! -f "$pcdir/$m.pc" ] || cp "$pcdir/$m.pc" "$scratch/pc/"
done
if PKG_CONFIG_LIBDIR="$scratch/pc" make --no-print-directory build BUILD="$scratch/b" \
     CMAKE_FLAGS='-DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON' \
     >"$scratch/log" 2>&1 && [ -x "$scratch/b/sealix" ]; then
  echo "the program builds with only its own packages"
else
  echo "make build fails where only the build packages are installed:" >&2
  tail -n 20 "$scratch/log" >&2
  exit 1
fi
