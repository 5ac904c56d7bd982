#!/bin/sh
# The recovery benchmark's corpus, made by the real writers of each kind of file: Python's
# zlib and PIL, ImageMagick, libjpeg's cjpeg, libtiff's tiffcp, the compressors and
# archivers, sqlite3, sox, lame, flac, oggenc, ffmpeg, msgfmt; fonts, packages, programs and
# texts of the machine. Usage: bench/corpus/recover.sh DIR (bench/run.sh runs only the
# scripts of bench/ itself, not this one). Writes the files under DIR and
# DIR/manifest, a line a file: LABEL<TAB>PATH, or LABEL<TAB>-<TAB>what is missing for it
# (the table names every such kind; none is passed over silently).
set -u
dir=$1
mkdir -p "$dir/files"
out=$dir/files
manifest=$dir/manifest
: >"$manifest"
py=python3
# PIL is Debian's python3-pil: the system's interpreter has it where another one first on
# the PATH may not.
$py -c 'import PIL' 2>/dev/null || py=/usr/bin/python3

add() {   # add LABEL FILE: a file the writer made, when it made one
  if [ -s "$2" ]; then printf '%s\t%s\n' "$1" "$2" >>"$manifest"
  else printf '%s\t-\t%s\n' "$1" "${3:-its writer failed}" >>"$manifest"; fi
}
missing() { printf '%s\t-\tno %s on this machine\n' "$1" "$2" >>"$manifest"; }
have() { command -v "$1" >/dev/null 2>&1; }
pil() { $py -c 'import PIL' 2>/dev/null; }

# Texts of every sort, from the machine's own files.
text=$out/prose.txt
head -c 20000 /usr/share/common-licenses/GPL-3 >"$text"; add "text: prose, 20 KiB" "$text"
head -c 4096 /usr/share/common-licenses/GPL-3 >"$out/prose4k.txt"; add "text: prose, 4 KiB" "$out/prose4k.txt"
head -c 2000 /etc/services >"$out/services"; add "text: configuration (services)" "$out/services"
for h in /usr/include/stdio.h /usr/include/string.h; do
  [ -f "$h" ] && { head -c 4096 "$h" >"$out/header.h"; break; }
done
add "text: C header" "$out/header.h" "no C header in /usr/include"
head -c 4096 "$(command -v gettext.sh 2>/dev/null || echo /etc/profile)" >"$out/script.sh"; add "text: shell script" "$out/script.sh"
zcat /usr/share/doc/*/changelog.Debian.gz 2>/dev/null | head -c 4096 >"$out/changelog"
add "text: Debian changelog, 4 KiB" "$out/changelog"
head -c 8192 /var/log/dpkg.log >"$out/dpkg.log" 2>/dev/null; add "text: log" "$out/dpkg.log"
$py - "$out" <<'EOF'
import json, sys
d = sys.argv[1]
rows = ["id,name,city,amount"] + ["%d,Name %d,City %d,%d.%02d" % (i, i * 7 % 101, i % 13, i * 37 % 1000, i % 100) for i in range(200)]
open(d + "/table.csv", "w").write("\n".join(rows)[:6000] + "\n")
doc = {"name": "corpus", "version": "1.2.3", "items": [{"id": i, "tag": "t%d" % i, "ok": i % 3 == 0} for i in range(80)]}
open(d + "/data.json", "w").write(json.dumps(doc, indent=2)[:6000])
EOF
add "text: CSV" "$out/table.csv"
add "text: JSON" "$out/data.json"
# UTF-8 with accents: a French catalogue's messages.
if have msgunfmt; then
  mo=$(find /usr/share/locale/fr/LC_MESSAGES -name '*.mo' -size +4k 2>/dev/null | head -1)
  [ -n "$mo" ] && msgunfmt "$mo" 2>/dev/null | grep -v '^#' | head -c 6000 >"$out/french.po"
  add "text: UTF-8 with accents" "$out/french.po" "no French catalogue"
else missing "text: UTF-8 with accents" msgunfmt; fi
html=$(find /usr/share/doc -name '*.html' -size +6k 2>/dev/null | head -1)
[ -n "$html" ] && head -c 8000 "$html" >"$out/page.html"; add "HTML page (installed documentation)" "$out/page.html" "no HTML page"
xml=$(find /usr/share/mime/packages /usr/share/xml -name '*.xml' -size +6k 2>/dev/null | head -1)
[ -n "$xml" ] && head -c 8000 "$xml" >"$out/doc.xml"; add "XML document (installed)" "$out/doc.xml" "no XML file"

# Pictures.
if pil; then
  $py - "$out" <<'EOF'
import struct, sys, zlib
from PIL import Image
d = sys.argv[1]
w, h = 237, 255
im = Image.new("RGB", (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        px[x, y] = ((x * 7 + y * 3) % 256, (x * y) % 256, (y * 5 + x) % 256)
# A PNG of one IDAT chunk, as Python's zlib writers lay it out.
raw = b"".join(b"\0" + im.tobytes()[y * w * 3:(y + 1) * w * 3] for y in range(h))
def chunk(t, data):
    return struct.pack(">I", len(data)) + t + data + struct.pack(">I", zlib.crc32(t + data) & 0xffffffff)
open(d + "/one_idat.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                                      + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
im.save(d + "/pil.png")
im.save(d + "/pil.jpg", quality=90)
im.save(d + "/pil_progressive.jpg", progressive=True)
im.convert("CMYK").save(d + "/cmyk.jpg")
im.save(d + "/pil.tif")
im.save(d + "/pil.bmp")
im.save(d + "/pil.webp")
im.save(d + "/pil.tga")
im.convert("L").save(d + "/pil.pgm")
im.save(d + "/pil.ppm")
im.save(d + "/pil.pcx")
im.resize((48, 48)).save(d + "/pil.ico")
p = im.convert("P", palette=Image.ADAPTIVE)
p.save(d + "/pil.gif")
g = bytearray(open(d + "/pil.gif", "rb").read())
g[12] = 0x31   # the aspect byte that older writers set
open(d + "/aspect.gif", "wb").write(g)
# A JPEG without JFIF or Exif: PIL's progressive one with its APP0 segment taken out, as
# the strippers of metadata leave it (FF D8 FF DB).
j = open(d + "/pil_progressive.jpg", "rb").read()
if j[2:4] == b"\xff\xe0":
    n = struct.unpack(">H", j[4:6])[0]
    open(d + "/no_jfif.jpg", "wb").write(j[:2] + j[4 + n:])
EOF
  add "PNG, one IDAT chunk (zlib)" "$out/one_idat.png"
  add "PNG (PIL)" "$out/pil.png"
  add "JPEG, JFIF (PIL)" "$out/pil.jpg"
  add "JPEG, CMYK with Adobe segment (PIL)" "$out/cmyk.jpg"
  add "JPEG, progressive without JFIF or Exif" "$out/no_jfif.jpg"
  add "TIFF, directory at 8 (PIL)" "$out/pil.tif"
  add "BMP (PIL)" "$out/pil.bmp"
  add "WebP (PIL)" "$out/pil.webp"
  add "TGA with footer (PIL)" "$out/pil.tga"
  add "PGM (PIL)" "$out/pil.pgm"
  add "PPM (PIL)" "$out/pil.ppm"
  add "PCX (PIL)" "$out/pil.pcx"
  add "ICO (PIL)" "$out/pil.ico"
  add "GIF (PIL)" "$out/pil.gif"
  add "GIF, aspect byte set" "$out/aspect.gif"
else
  for k in "PNG, one IDAT chunk (zlib)" "PNG (PIL)" "JPEG (PIL)" "TIFF (PIL)" "GIF (PIL)" "BMP, WebP, TGA, PGM, PPM, PCX, ICO (PIL)"; do
    missing "$k" "Python PIL"
  done
fi
if have convert && [ -s "$out/pil.png" ]; then
  convert "$out/pil.png" "$out/magick.png"; add "PNG, many IDAT chunks (ImageMagick)" "$out/magick.png"
  convert "$out/pil.png" "$out/magick.gif"; add "GIF (ImageMagick)" "$out/magick.gif"
  convert "$out/pil.png" "$out/magick.tga"; add "TGA without footer (ImageMagick)" "$out/magick.tga"
  # ImageMagick's policy on Debian forbids it PDF and PostScript: those come from elsewhere.
else missing "PNG, GIF, TGA, PDF, PostScript (ImageMagick)" convert; fi
if have cjpeg && [ -s "$out/pil.ppm" ]; then
  cjpeg -outfile "$out/cjpeg.jpg" "$out/pil.ppm"; add "JPEG, JFIF (cjpeg)" "$out/cjpeg.jpg"
  cjpeg -rgb -outfile "$out/cjpeg_rgb.jpg" "$out/pil.ppm"; add "JPEG, RGB with Adobe segment (cjpeg)" "$out/cjpeg_rgb.jpg"
else missing "JPEG (cjpeg)" cjpeg; fi
if have tiffcp && [ -s "$out/pil.tif" ]; then
  tiffcp "$out/pil.tif" "$out/tiffcp.tif"; add "TIFF, directory at the end (tiffcp)" "$out/tiffcp.tif"
  tiffcp -B "$out/pil.tif" "$out/tiffcp_mm.tif"; add "TIFF, high byte first (tiffcp -B)" "$out/tiffcp_mm.tif"
  tiffcp -c lzw "$out/pil.tif" "$out/tiffcp_lzw.tif"; add "TIFF, LZW (tiffcp)" "$out/tiffcp_lzw.tif"
else missing "TIFF (tiffcp)" tiffcp; fi

pdf=$(find /usr/share/doc -name '*.pdf' -size +20k 2>/dev/null | head -1)
[ -n "$pdf" ] && cp "$pdf" "$out/doc.pdf"; add "PDF (installed documentation)" "$out/doc.pdf" "no PDF in /usr/share/doc"
ps=$(find /usr/share -name '*.ps' -size +4k 2>/dev/null | head -1)
[ -n "$ps" ] && cp "$ps" "$out/doc.ps"; add "PostScript (installed)" "$out/doc.ps" "no PostScript file in /usr/share"

# Compressors and archives of the texts and pictures above.
cat "$text" "$out/header.h" "$out/services" >"$out/mixed.txt"
for c in gzip bzip2 xz zstd; do
  if have $c; then $c -c "$out/mixed.txt" >"$out/mixed.$c"; add "$c" "$out/mixed.$c"; else missing "$c" "$c"; fi
done
if have 7z; then 7z a -bd -bso0 "$out/a.7z" "$out/mixed.txt" "$out/pil.bmp" >/dev/null 2>&1; add "7z archive" "$out/a.7z"
else missing "7z archive" 7z; fi
if have zip; then (cd "$out" && zip -q a.zip mixed.txt pil.bmp header.h); add "ZIP archive (zip)" "$out/a.zip"
else missing "ZIP archive" zip; fi
if have tar; then
  (cd "$out" && tar cf a.tar mixed.txt header.h); add "tar archive (GNU tar)" "$out/a.tar"
  (cd "$out" && tar --format=posix -cf posix.tar mixed.txt); add "tar archive, POSIX (GNU tar)" "$out/posix.tar"
else missing "tar archive" tar; fi
if have ar; then (cd "$out" && rm -f a.a && ar rc a.a mixed.txt header.h); add "ar archive (binutils)" "$out/a.a"
else missing "ar archive" ar; fi
deb=$(find /var/cache/apt/archives -name "*.deb" -size -64k 2>/dev/null | head -1)
[ -n "$deb" ] && cp "$deb" "$out/package.deb"; add "Debian package (apt's cache)" "$out/package.deb" "no package in apt's cache"
$py - "$out" <<'EOF'
import sys, zipfile
d = sys.argv[1]
body = open(d + "/mixed.txt").read()
xml = '<?xml version="1.0" encoding="UTF-8"?>\n'
def write(path, members, stored_first=False):
    with zipfile.ZipFile(path, "w") as z:
        for i, (name, data) in enumerate(members):
            z.writestr(name, data, zipfile.ZIP_STORED if stored_first and i == 0 else zipfile.ZIP_DEFLATED)
# The member order of LibreOffice's documents and of Excel's and openpyxl's workbooks.
write(d + "/doc.odt", [("mimetype", "application/vnd.oasis.opendocument.text"), ("content.xml", xml + "<office:document-content>" + body[:8000] + "</office:document-content>"),
                       ("styles.xml", xml + "<office:document-styles/>"), ("meta.xml", xml + "<office:document-meta/>"),
                       ("META-INF/manifest.xml", xml + "<manifest:manifest/>")], True)
write(d + "/excel.xlsx", [("[Content_Types].xml", xml + "<Types/>"), ("_rels/.rels", xml + "<Relationships/>"),
                          ("xl/workbook.xml", xml + "<workbook/>"), ("xl/worksheets/sheet1.xml", xml + "<worksheet>" + body[:6000] + "</worksheet>")])
write(d + "/openpyxl.xlsx", [("docProps/app.xml", xml + "<Properties/>"), ("docProps/core.xml", xml + "<cp:coreProperties/>"),
                             ("xl/workbook.xml", xml + "<workbook/>"), ("[Content_Types].xml", xml + "<Types/>")])
EOF
add "OpenDocument text (LibreOffice's layout)" "$out/doc.odt"
add "Office Open XML, Excel's order" "$out/excel.xlsx"
add "Office Open XML, openpyxl's order" "$out/openpyxl.xlsx"
if have sqlite3; then
  rm -f "$out/a.sqlite"
  sqlite3 "$out/a.sqlite" "create table t(a integer, b text); insert into t values (1, 'one'), (2, 'two');"
  add "SQLite database (sqlite3)" "$out/a.sqlite"
else missing "SQLite database" sqlite3; fi

# Programs, fonts, catalogues and bytecode of the machine.
cp /bin/ls "$out/ls"; add "ELF executable (/bin/ls)" "$out/ls"
exe=$(find / -xdev -name '*.exe' -size +20k 2>/dev/null | head -1)
[ -n "$exe" ] && cp "$exe" "$out/prog.exe"; add "Windows executable (found on the machine)" "$out/prog.exe" "no .exe file on the machine"
ttf=$(find /usr/share/fonts -name '*.ttf' 2>/dev/null | head -1)
[ -n "$ttf" ] && cp "$ttf" "$out/font.ttf"; add "TrueType font (installed)" "$out/font.ttf" "no TrueType font installed"
otf=$(find /usr/share/fonts -name '*.otf' 2>/dev/null | head -1)
[ -n "$otf" ] && cp "$otf" "$out/font.otf"; add "OpenType font (installed)" "$out/font.otf" "no OpenType font installed"
mo=$(find /usr/share/locale -name '*.mo' -size +2k 2>/dev/null | head -1)
[ -n "$mo" ] && cp "$mo" "$out/catalogue.mo"; add "gettext catalogue (installed)" "$out/catalogue.mo" "no .mo file installed"
printf 'import os\n\n\ndef f(x):\n    return os.path.join(x, "y")\n\n\nprint(f("a"))\n' >"$out/m.py"
$py -c "import py_compile, sys; py_compile.compile(sys.argv[1], cfile=sys.argv[2])" "$out/m.py" "$out/m.pyc"
add "Python bytecode (py_compile)" "$out/m.pyc"

# Sound and video.
if have sox; then
  sox -n -r 44100 -b 16 -c 2 "$out/a.wav" synth 3 sine 440 sine 660 2>/dev/null; add "WAV audio (sox)" "$out/a.wav"
  sox "$out/a.wav" "$out/a.aiff" 2>/dev/null; add "AIFF audio (sox)" "$out/a.aiff"
  sox -n -r 44100 -b 16 -c 2 "$out/long.wav" synth 118 sine 440 2>/dev/null; add "WAV audio, 20 MB (sox)" "$out/long.wav"
else missing "WAV and AIFF audio" sox; fi
if have lame && [ -s "$out/a.wav" ]; then lame --quiet --id3v2-only --tt "A tone" "$out/a.wav" "$out/a.mp3"; add "MP3 audio (lame)" "$out/a.mp3"
else missing "MP3 audio" lame; fi
if have flac && [ -s "$out/a.wav" ]; then flac -s -f "$out/a.wav" -o "$out/a.flac"; add "FLAC audio (flac)" "$out/a.flac"
else missing "FLAC audio" flac; fi
if have oggenc && [ -s "$out/a.wav" ]; then oggenc -Q "$out/a.wav" -o "$out/a.ogg"; add "Ogg Vorbis (oggenc)" "$out/a.ogg"
else missing "Ogg Vorbis" oggenc; fi
if have ffmpeg; then
  for v in avi mkv webm mp4 mov; do
    ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=10 "$out/v.$v" </dev/null
    add "video, .$v (ffmpeg)" "$out/v.$v"
  done
else missing "AVI, Matroska, WebM, MP4, MOV video" ffmpeg; fi
missing "dBase table" "dBase writer"
missing "ARJ and LZH archives" "ARJ or LZH archiver"
missing "WordPerfect document" "WordPerfect"
missing "RTF document" "RTF writer"
