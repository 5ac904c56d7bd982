// The table of file kinds, one row a kind: its name, what its files must hold (fixed) and
// what they nearly always hold (likely), in bytes and in words, and the checks of its
// structure. --list-kinds prints it and the manual's list of kinds is the same.
#include <string>

#include "recover/kinds.h"

namespace {

rc_kind_fact fixed(int64_t at, const char* pattern) { return {at, pattern, true}; }
rc_kind_fact likely(int64_t at, const char* pattern) { return {at, pattern, false}; }

// The ZIP's end record, where the archive has no comment: the central directory's size and
// offset lie inside the file (or are FF FF FF FF, in a ZIP64 one past 4 GiB).
const rc_kind_fact ZIP_END = likely(-22, "'PK' 05 06 00 00 00 00");
const rc_kind_fact ZIP_DIR = likely(-10, "{le32 <size} {le32 <size}");
const rc_kind_fact ZIP_NO_COMMENT = likely(-2, "00 00");
const rc_kind_fact ZIP_LOCAL = fixed(0, "'PK' 03 04 [0a 14] 00");
// The first entry's flags and method, its sizes: packed below the file's, unpacked below 256
// times it.
const rc_kind_fact ZIP_FLAGS = likely(6, "[00 02 04 06 08] [00 08] [00 08] 00");
const rc_kind_fact ZIP_SIZES = likely(18, "{le32 <size} {le32 <size*256}");
const rc_kind_fact NO_EXTRA = likely(28, "00 00");

// The first entry of an e-book or OpenDocument file, its mimetype: stored, no extra field,
// flags 0 but for UTF-8 names.
const rc_kind_fact MIMETYPE_STORED = likely(6, "00 [00 08] 00 00");
const rc_kind_fact MIMETYPE_NAME = likely(26, "08 00 00 00");

// What the check of the first entry reads, in words.
#define ZIP_ENTRY_CHECK \
    "its time and date, its name's characters, its extra fields' chain, its deflate data or stored size, and the " \
    "header after it, through the first 8 KiB"

const char* const OOXML_LIKELY =
    "the first entry's flags and method, its packed size below the file's and its size below 256 times it, "
    "no extra field; end record PK 05 06 at -22 with the central directory inside the file and no comment; "
    ZIP_ENTRY_CHECK;

// A TIFF directory's offset is even (a word boundary).
const char* const EVEN =
    "[00 02 04 06 08 0a 0c 0e 10 12 14 16 18 1a 1c 1e 20 22 24 26 28 2a 2c 2e 30 32 34 36 38 3a 3c 3e 40 42 44 46 48 "
    "4a 4c 4e 50 52 54 56 58 5a 5c 5e 60 62 64 66 68 6a 6c 6e 70 72 74 76 78 7a 7c 7e 80 82 84 86 88 8a 8c 8e 90 92 94 "
    "96 98 9a 9c 9e a0 a2 a4 a6 a8 aa ac ae b0 b2 b4 b6 b8 ba bc be c0 c2 c4 c6 c8 ca cc ce d0 d2 d4 d6 d8 da dc de e0 "
    "e2 e4 e6 e8 ea ec ee f0 f2 f4 f6 f8 fa fc fe]";

// An HTML doctype in either case.
#define DOCTYPE "'<!' [44 64] [4f 6f] [43 63] [54 74] [59 79] [50 70] [45 65] 20 [48 68] [54 74] [4d 6d] [4c 6c]"

// The end of a tar archive: two blocks of zeros, and the record padded with zeros; the last
// 32 of them weigh a key well enough past the header (more would only make every password
// length worth searching).
const std::string TAR_END = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "00 ";
    return s;
}();
// The first header's last fields for a file whose name fits in 100 bytes: POSIX's prefix and
// padding (from 345), GNU's device numbers, times, sparse map and padding (from 329), zeros.
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "00 ";
    return s;
}
const std::string POSIX_TAIL = zeros(512 - 345), GNU_TAIL = zeros(512 - 329);

// An ar member's header fields: printable name, decimal time, owner and group, octal mode,
// decimal size.
#define AR_NAME "[20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e]"
#define DEC6 "[20 30-39] [20 30-39] [20 30-39] [20 30-39] [20 30-39] [20 30-39]"
#define OCT8 "[20 30-37] [20 30-37] [20 30-37] [20 30-37] [20 30-37] [20 30-37] [20 30-37] [20 30-37]"
#define AR_CHAIN \
    "each member inside the file, the next member's header where it ends (after a line feed that pads an odd " \
    "one), its fields as the first one's, through the first 8 KiB"

std::vector<rc_kind> rows() {
    return {
        {"EPUB e-book", "ZIP signature and EPUB mimetype entry", "ZIP local header PK 03 04, version; "
         "mimetypeapplication/epub+zip at 30",
         "the mimetype stored, its length and checksum, no extra field; end record PK 05 06 at -22 with the "
         "central directory inside the file and no comment; the first entry's name reads well; " ZIP_ENTRY_CHECK,
         rc_body::ANY,
         {ZIP_LOCAL, fixed(30, "'mimetypeapplication/epub+zip'"), MIMETYPE_STORED,
          likely(14, "6f 61 ab 2c 14 00 00 00 14 00 00 00"), MIMETYPE_NAME, ZIP_END, ZIP_DIR, ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        // The mimetypes' lengths: text, spreadsheet, presentation, graphics, chart, formula,
        // image, base and their templates, text-master and text-web.
        {"OpenDocument file", "ZIP signature and OpenDocument mimetype entry",
         "ZIP local header PK 03 04, version; mimetypeapplication/vnd.oasis.opendocument. at 30",
         "the mimetype stored, its length one of the OpenDocument types', no extra field; end record PK 05 06 at "
         "-22 with the central directory inside the file and no comment; the first entry's name reads well; "
         ZIP_ENTRY_CHECK,
         rc_body::ANY,
         {ZIP_LOCAL, fixed(30, "'mimetypeapplication/vnd.oasis.opendocument.'"), MIMETYPE_STORED,
          likely(18, "[27 28 2a 2b 2e 2f 30 31 33 34 37 38] 00 00 00"),
          likely(22, "[27 28 2a 2b 2e 2f 30 31 33 34 37 38] 00 00 00"), MIMETYPE_NAME, ZIP_END, ZIP_DIR,
          ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        // The first entry as each writer orders them: Office's [Content_Types].xml, the
        // package relations, or the document's properties (openpyxl, LibreOffice).
        {"Office Open XML document", "ZIP signature and [Content_Types].xml entry",
         "ZIP local header PK 03 04, version; [Content_Types].xml as the first entry's name", OOXML_LIKELY,
         rc_body::ANY,
         {ZIP_LOCAL, fixed(26, "13 00"), fixed(30, "'[Content_Types].xml'"), ZIP_FLAGS, ZIP_SIZES, NO_EXTRA, ZIP_END,
          ZIP_DIR, ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        {"Office Open XML document", "ZIP signature and _rels/.rels entry",
         "ZIP local header PK 03 04, version; _rels/.rels as the first entry's name", OOXML_LIKELY, rc_body::ANY,
         {ZIP_LOCAL, fixed(26, "0b 00"), fixed(30, "'_rels/.rels'"), ZIP_FLAGS, ZIP_SIZES, NO_EXTRA, ZIP_END, ZIP_DIR,
          ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        {"Office Open XML document", "ZIP signature and docProps entry",
         "ZIP local header PK 03 04, version; docProps/app.xml or docProps/core.xml as the first entry's name",
         OOXML_LIKELY, rc_body::ANY,
         {ZIP_LOCAL, fixed(26, "[10 11] 00"), fixed(30, "'docProps/' [61 63] [6f 70] [70 72]"), ZIP_FLAGS, ZIP_SIZES,
          NO_EXTRA, ZIP_END, ZIP_DIR, ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        {"ZIP archive", "ZIP local header", "local header PK 03 04, version",
         "the first entry's flags and method, its packed size below the file's and its size below 256 times it; "
         "end record PK 05 06 at -22 with the central directory inside the file and no comment; the first entry's "
         "name reads well; " ZIP_ENTRY_CHECK,
         rc_body::ANY,
         {fixed(0, "'PK' 03 04 [0a 14 2d 33 3f] 00"), ZIP_FLAGS, ZIP_SIZES, likely(27, "00 ?? 00"), ZIP_END, ZIP_DIR,
          ZIP_NO_COMMENT},
         rc_zip_name, "entry name reads well", rc_zip_entry, "its first entry reads well"},
        // The second line of 4 bytes above 7F that writers put there, after LF, CR or CR LF; the
        // last line %%EOF, after which LF, CR, CR LF or nothing.
        {"PDF document", "PDF header", "%PDF-1.n and a line end",
         "a second line of % and 4 bytes above 7F, %%EOF at the end; its first objects, text up to the first "
         "stream (a byte that is not text ends them and fails nothing)",
         rc_body::ANY,
         {fixed(0, "'%PDF-1.' [30-37] [0a 0d]"), likely(9, "[25 0a] [25 80-ff] [80-ff] [80-ff] [80-ff]"),
          likely(-5, "[25 45] [25 45 4f] [45 4f 46] [4f 46 0d] [46 0a 0d]")},
         nullptr, nullptr, rc_pdf_objects, "its first objects read as text"},
        {"PNG image", "PNG signature and IHDR header",
         "signature, IHDR length and type, bit depth, colour type, zero fields",
         "width and height below 65536, the next chunk's length below 16 MiB, IEND at -12; chunk checksums",
         rc_body::ANY,
         {fixed(0, "89 'PNG' 0d 0a 1a 0a 00 00 00 0d 'IHDR'"), fixed(24, "[01 02 04 08 10] [00 02 03 04 06] 00 00 [00 01]"),
          likely(16, "00 00 ?? ?? 00 00"),
          likely(33, "00"),   // one IDAT of all the pixels passes 64 KiB
          likely(-12, "00 00 00 00 'IEND' ae 42 60 82")},
         rc_png_chunks, "chunk checksums match"},
        // Units, densities below 1280 and no thumbnail, then the next marker.
        {"JPEG image", "JPEG JFIF header", "FF D8 FF with its JFIF header",
         "JFIF's units, densities below 1280 and no thumbnail, the next marker; FF D9 at -2", rc_body::ANY,
         {fixed(0, "ff d8 ff e0 00 10 'JFIF' 00 01 [00 01 02]"), likely(13, "[00 01 02] [00-04] ?? [00-04] ?? 00 00 ff"),
          likely(-2, "ff d9")}},
        // The TIFF header of the Exif data: II 2A 00 or MM 00 2A, its directory at 8.
        {"JPEG image", "JPEG Exif header", "FF D8 FF with its Exif header",
         "Exif's TIFF header with its directory at 8; FF D9 at -2", rc_body::ANY,
         {fixed(0, "ff d8 ff e1 ?? ?? 'Exif' 00 00 [49 4d]"), likely(13, "[49 4d] [00 2a] [00 2a] [00 08] 00 00 [00 08]"),
          likely(-2, "ff d9")}},
        // Adobe's APP14 segment: what libjpeg writes for RGB and CMYK pictures (cjpeg -rgb, PIL).
        {"JPEG image", "JPEG Adobe header", "FF D8 FF with Adobe's APP14 header",
         "its version 100, the colour transform; FF D9 at -2", rc_body::ANY,
         {fixed(0, "ff d8 ff ee 00 0e 'Adobe'"), likely(11, "00 64 00 00 00 00 [00 01 02]"), likely(-2, "ff d9")}},
        // No APP segment at all: the quantization tables first (as strippers of metadata leave
        // it) or a comment (ffmpeg's encoder).
        {"JPEG image", "JPEG quantization table", "FF D8 FF DB, the length of 1 to 3 tables",
         "one table of 8 bits, as libjpeg writes each, its number, and the next marker after it; FF D9 at -2",
         rc_body::ANY,
         {fixed(0, "ff d8 ff db 00 [43 83 84 c5]"), likely(5, "43 [00 01 02 03]"), likely(71, "ff [c0 c1 c2 c4 db dd]"),
          likely(-2, "ff d9")}},
        {"JPEG image", "JPEG comment", "FF D8 FF FE and the comment's length below 256",
         "the comment's text; FF D9 at -2", rc_body::ANY,
         {fixed(0, "ff d8 ff fe 00"),
          likely(6, "[20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e] [20-7e]"),
          likely(-2, "ff d9")}},
        // The logical screen below 4096 pixels each way, no aspect ratio; the last block's end
        // and the trailer.
        {"GIF image", "GIF header", "GIF87a or GIF89a",
         "width and height below 4096, aspect 0, 00 3B at -2; the blocks in order to the trailer (a graphic "
         "control extension of 4 bytes and its terminator, application and plain text extensions of 11 and 12), "
         "an LZW minimum code size of 2 to 8, and every LZW code of the image data one that the decoder's table "
         "holds, through the first 8 KiB",
         rc_body::ANY,
         {fixed(0, "'GIF8' [37 39] 'a'"), likely(7, "[00-0f] ?? [00-0f] ?? ?? 00"), likely(-2, "00 3b")}, nullptr,
         nullptr, rc_gif, "its blocks and LZW codes decode"},
        // Older writers (Photoshop among them) set the aspect ratio.
        {"GIF image", "GIF header with an aspect ratio", "GIF87a or GIF89a",
         "width and height below 4096, an aspect ratio, 00 3B at -2; its blocks as above", rc_body::ANY,
         {fixed(0, "'GIF8' [37 39] 'a'"), likely(7, "[00-0f] ?? [00-0f] ?? ?? [01-ff]"), likely(-2, "00 3b")}, nullptr,
         nullptr, rc_gif, "its blocks and LZW codes decode"},
        // The pixels' offset: a header of 40, 64, 108 or 124 bytes, a palette of 2, 16 or 256
        // colours or three or four masks; below 65536 pixels wide, a height either way up; the
        // usual compressions, resolutions and colour counts.
        {"BMP image", "BMP header and its size field", "BM, the file size, zero fields",
         "pixel offset, header size, width below 65536, planes, depth, compression, resolution and colour counts "
         "below 65536",
         rc_body::ANY,
         {fixed(0, "'BM' {le32 size} 00 00 00 00"),
          likely(10, "[36 3e 42 46 4e 76 7a 8a] [00 04] 00 00 [28 40 6c 7c] 00 00 00"),
          likely(20, "00 00 ?? ?? [00 ff] [00 ff] 01 00 [01 04 08 10 18 20] 00 [00 01 02 03] 00 00 00"),
          likely(40, "00 00 ?? ?? 00 00 ?? ?? 00 00 ?? ?? 00 00")}},
        // The first directory at 8, fewer than 256 entries, the first of them NewSubfileType,
        // SubfileType or ImageWidth: a short or long, one of it.
        {"TIFF image", "TIFF header (Intel order)", "II*\\0",
         "first directory at 8, fewer than 256 entries, the first of them NewSubfileType, SubfileType or ImageWidth, "
         "one short or long; the directory's entries in order of their tags, of known types, their values inside "
         "the file",
         rc_body::ANY,
         {fixed(0, "'II' 2a 00"), likely(4, "08 00 00 00 ?? 00 [00 fe ff] [00 01] [03 04] 00 01 00 00 00")}, nullptr,
         nullptr, rc_tiff_directory, "its directory reads well"},
        {"TIFF image", "TIFF header (Motorola order)", "MM\\0*",
         "first directory at 8, fewer than 256 entries, the first of them NewSubfileType, SubfileType or ImageWidth, "
         "one short or long; the directory's entries in order of their tags, of known types, their values inside "
         "the file",
         rc_body::ANY,
         {fixed(0, "'MM' 00 2a"), likely(4, "00 00 00 08 00 ?? [00 01] [00 fe ff] 00 [03 04] 00 00 00 01")}, nullptr,
         nullptr, rc_tiff_directory, "its directory reads well"},
        // libtiff itself (tiffcp, ImageMagick) writes the directory after the image data.
        {"TIFF image", "TIFF header (Intel order, directory further on)", "II*\\0",
         "the first directory at an even offset inside the file; its entries as above where it lies in the first "
         "8 KiB",
         rc_body::ANY, {fixed(0, "'II' 2a 00"), likely(4, "{le32 <size}"), likely(4, EVEN)}, nullptr, nullptr,
         rc_tiff_directory, "its directory reads well"},
        {"TIFF image", "TIFF header (Motorola order, directory further on)", "MM\\0*",
         "the first directory at an even offset inside the file; its entries as above where it lies in the first "
         "8 KiB",
         rc_body::ANY, {fixed(0, "'MM' 00 2a"), likely(4, "{be32 <size}"), likely(7, EVEN)}, nullptr, nullptr,
         rc_tiff_directory, "its directory reads well"},
        {"Windows executable", "MZ header and DOS stub", "MZ header of the usual DOS stub", "the stub's message",
         rc_body::ANY,
         {fixed(0, "'MZ' 90 00 03 00 00 00 04 00 00 00 ff ff 00 00 b8 00 00 00 00 00 00 00 40 00"),
          likely(0x4e, "'This program cannot be run in DOS mode.'")}},
        // The header's paragraphs below 256, the most memory asked for, the relocation table
        // where the linkers put it, overlay 0.
        {"DOS executable", "MZ header and its size fields", "MZ and the file's size in its page fields",
         "header paragraphs below 256, maximum allocation FFFF, relocation table at 1C, 1E, 3E or 40, overlay 0",
         rc_body::ANY,
         {fixed(0, "'MZ' {le16 size%512} {le16 pages}"), likely(9, "00"), likely(12, "ff ff"),
          likely(24, "[1c 1e 3e 40] 00 00 00")}},
        {"OLE compound file (old Office document)", "OLE signature and header",
         "signature, versions, byte order, sector sizes", "zero class identifier", rc_body::ANY,
         {fixed(0, "d0 cf 11 e0 a1 b1 1a e1"), likely(8, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
          fixed(24, "3e 00 [03 04] 00 fe ff [09 0c] 00 06 00 00 00 00 00 00 00")}},
        {"RTF document", "RTF header", "{\\rtf1; text", "\\ansi", rc_body::TEXT,
         {fixed(0, "'{\\rtf1'"), likely(6, "'\\ansi'")}},
        // A name or none; a time of 0 or from 1990 to 2038; the level; FAT, Unix, Macintosh,
        // Windows (two ways) or unknown; the uncompressed size, deflate rarely giving more than
        // 256 times its input (at most 1032).
        {"gzip file", "gzip header", "1F 8B 08 and flags",
         "a name or none, a time of 0 or 1990 to 2038, the level, the system (FAT, Unix, Macintosh, Windows, "
         "unknown); at -4 a size at most 256 times the file's; its deflate stream (stored, fixed and dynamic "
         "codes, no distance before the output's start) and the size of its output, through the first 8 KiB",
         rc_body::ANY,
         {fixed(0, "1f 8b 08 [00 01 08 09 10 18]"), likely(3, "[00 08] ?? ?? ?? [00 25-7f] [00 02 04] [00 03 07 0a 0b ff]"),
          likely(-4, "{le32 <size*256}")},
         nullptr, nullptr, rc_gzip_member, "its deflate stream inflates"},
        // The first block's origin pointer below 2^20, not randomised; the end of stream mark
        // at any of the eight bit offsets, before its checksum.
        {"bzip2 file", "bzip2 header", "BZh, the level and the block mark",
         "the block's origin pointer, the end of stream mark at -10 (at any bit offset); the first block decoded: "
         "its tables and symbols, its checksum, the mark after it and, at the end of the stream, the stream's "
         "checksum",
         rc_body::ANY,
         {fixed(0, "'BZh' [31-39] 31 41 59 26 53 59"), likely(14, "[00-07]"),
          likely(-10, "[17 2e 5d 77 b9 bb dc ee] [22 24 48 72 91 92 c9 e4] [14 29 45 4e 53 8a 9c a7] "
                      "[0a 14 28 38 70 85 c2 e1] [09 12 24 42 48 50 84 a1]")},
         nullptr, nullptr, rc_bzip2_stream, "its first block decodes"},
        // The stream flags' checksum, one per check; the footer: an index below 256 KiB, the
        // same flags.
        {"xz file", "xz header", "signature and stream flags", "their checksum, the footer's index size, flags and YZ",
         rc_body::ANY,
         {fixed(0, "fd '7zXZ' 00 00 [00 01 04 0a]"),
          likely(8, "[ff 69 e6 e1] [12 22 d6 fb] [d9 de b4 0c] [41 36 46 a1]"),
          likely(-6, "00 00 00 [00 01 04 0a] 'YZ'")}},
        // Its reserved and unused bits clear; the command's frames have no dictionary.
        {"zstd file", "zstd frame header", "magic 28 B5 2F FD, the frame header's reserved bits",
         "no dictionary; the blocks through the first 8 KiB, each of a known type and below 128 KiB, each where the "
         "one before ends, the last ending the file (with its checksum)",
         rc_body::ANY,
         {fixed(0, "28 b5 2f fd [00-07 20-27 40-47 60-67 80-87 a0-a7 c0-c7 e0-e7]"),
          likely(4, "[00 04 20 24 40 44 60 64 80 84 a0 a4 c0 c4 e0 e4]")},
         nullptr, nullptr, rc_zstd_blocks, "its blocks follow one another"},
        // The start header: where the next header is and its size, inside the file.
        {"7z archive", "7z signature", "signature and version",
         "the next header's offset and size inside the file and the start header's CRC; the next header's CRC "
         "where it lies in the first 8 KiB",
         rc_body::ANY, {fixed(0, "'7z' bc af 27 1c 00 [02 03 04]"), likely(12, "{le64 <size} {le64 <size}")}, nullptr,
         nullptr, rc_7z_start, "its start header's checksum matches"},
        // The archive header after the marker: type 73, its 13 bytes, reserved zeros.
        {"RAR archive", "RAR signature and archive header", "Rar! 1A 07 00",
         "the archive header (type 73, 13 bytes, zero reserved bytes); the blocks through the first 8 KiB: each "
         "header's checksum (the low half of its CRC-32), each file's packed data passed over to the next block",
         rc_body::ANY, {fixed(0, "'Rar!' 1a 07 00"), likely(9, "73 ?? [00 01] 0d 00 00 00 00 00 00 00")}, nullptr,
         nullptr, rc_rar4_blocks, "its blocks' checksums match"},
        // The main archive header, and the end of archive header that closes every archive.
        {"RAR archive", "RAR 5 signature and end of archive", "Rar! 1A 07 01 00",
         "the main header's type, the end of archive header at -8; the headers through the first 8 KiB, each with "
         "its CRC-32, each file's data passed over to the next header",
         rc_body::ANY, {fixed(0, "'Rar!' 1a 07 01 00"), likely(13, "01"), likely(-8, "1d 77 56 51 03 05 04 00")},
         nullptr, nullptr, rc_rar5_headers, "its headers' checksums match"},
        // The ABI (System V, Linux, FreeBSD), a relocatable, executable, shared or core file,
        // a machine below 512, version 1.
        {"ELF executable", "ELF identification (low byte first)", "identification: class, byte order, version",
         "System V, Linux or FreeBSD ABI, zero padding, file type, machine, version 1", rc_body::ANY,
         {fixed(0, "7f 'ELF' [01 02] 01 01"), likely(7, "[00 03 09] 00 00 00 00 00 00 00 00"),
          likely(16, "[01 02 03 04] 00 ?? [00 01] 01 00 00 00")}},
        {"ELF executable", "ELF identification (high byte first)", "identification: class, byte order, version",
         "System V, Linux or FreeBSD ABI, zero padding, file type, machine, version 1", rc_body::ANY,
         {fixed(0, "7f 'ELF' [01 02] 02 01"), likely(7, "[00 03 09] 00 00 00 00 00 00 00 00"),
          likely(16, "00 [01 02 03 04] [00 01] ?? 00 00 00 01")}},
        // A Debian package: debian-binary first, its 4 bytes 2.0 and a line end, then the
        // control archive; dpkg-deb's owner, group and mode.
        {"Debian package", "ar signature and debian-binary member",
         "!<arch>, the member debian-binary of 4 bytes, 2.0, control.tar",
         "its time, owner 0, group 0, mode 100644; " AR_CHAIN, rc_body::ANY,
         {fixed(0, "'!<arch>' 0a 'debian-binary   '"), fixed(56, "'4         ' 60 0a '2.0' 0a 'control.tar'"),
          likely(24, "31 [30-39] [30-39] [30-39] [30-39] [30-39] [30-39] [30-39] [30-39] [30-39] 20 20"),
          likely(36, "'0     0     100644  '"), likely(83, "[2e 20]")},
         nullptr, nullptr, rc_ar_members, "its members' headers follow one another"},
        {"ar archive", "ar signature and member header", "!<arch> and the first member header's end",
         "the member's name printable, its time, owner and group in decimal, mode in octal, size in decimal; " AR_CHAIN,
         rc_body::ANY,
         {fixed(0, "'!<arch>' 0a"), fixed(66, "60 0a"), likely(8, AR_NAME " " AR_NAME),
          likely(24, DEC6 " " DEC6 " " DEC6 " " DEC6 " " OCT8 " " DEC6 " [20 30-39] [20 30-39] [20 30-39] [20 30-39]")},
         nullptr, nullptr, rc_ar_members, "its members' headers follow one another"},
        // The first header's name and its last fields; the end of the archive. Its fields in
        // octal the check of its checksum weighs: as facts they would make every password length
        // from 25 to 50 worth searching from the start, at a cost that other kinds' searches
        // wait on.
        {"tar archive", "ustar header (POSIX)", "ustar\\000 at 257",
         "the first header's name printable, its prefix and padding zeros, zeros at the end; the header's checksum",
         rc_body::ANY,
         {fixed(257, "'ustar' 00 '00'"), likely(0, "[21-7e]"), likely(345, POSIX_TAIL.c_str()),
          likely(-32, TAR_END.c_str())},
         nullptr, nullptr, rc_tar_header, "its header's checksum matches"},
        {"tar archive", "ustar header (GNU)", "ustar, two spaces and a NUL at 257",
         "the first header's name printable, its fields from the device numbers on zeros, zeros at the end; the "
         "header's checksum",
         rc_body::ANY,
         {fixed(257, "'ustar  ' 00"), likely(0, "[21-7e]"), likely(329, GNU_TAIL.c_str()),
          likely(-32, TAR_END.c_str())},
         nullptr, nullptr, rc_tar_header, "its header's checksum matches"},
        // PEP 552's flags word; the module's code object with no arguments.
        {"Python bytecode", "Python bytecode header", "the version's magic, 0D 0A, the flags word",
         "the module's code object with no arguments", rc_body::ANY,
         {fixed(0, "?? 0d 0d 0a [00 01 03] 00 00 00"), likely(16, "e3 00 00 00 00 00 00 00 00 00 00 00 00")}},
        // The revision, then the tables of originals at 28 and of translations, inside the file.
        {"gettext catalogue", "MO header (low byte first)", "magic DE 12 04 95, revision 0 or 1",
         "the count and the tables' offsets inside the file, the originals' table at 28; the translations' "
         "table after the originals', the hash table after both",
         rc_body::ANY,
         {fixed(0, "de 12 04 95 00 00 [00 01] 00"),
          likely(8, "{le32 <size} 1c 00 00 00 {le32 <size} {le32 <size} {le32 <size}")},
         nullptr, nullptr, rc_mo_tables, "its tables follow one another"},
        {"gettext catalogue", "MO header (high byte first)", "magic 95 04 12 DE, revision 0 or 1",
         "the count and the tables' offsets inside the file, the originals' table at 28; the translations' "
         "table after the originals', the hash table after both",
         rc_body::ANY,
         {fixed(0, "95 04 12 de 00 [00 01] 00 00"),
          likely(8, "{be32 <size} 00 00 00 1c {be32 <size} {be32 <size} {be32 <size}")},
         nullptr, nullptr, rc_mo_tables, "its tables follow one another"},
        // The count of tables and the three numbers that follow from it, each table's tag,
        // checksum, offset and length.
        {"TrueType font", "TrueType table directory", "00 01 00 00 and a count of tables below 256",
         "4 to 63 tables; the search range, entry selector and range shift that the count gives, each table's tag "
         "printable, its offset on a 4-byte boundary and its length inside the file",
         rc_body::ANY, {fixed(0, "00 01 00 00 00"), likely(5, "[04-3f]")}, nullptr, nullptr, rc_sfnt_tables,
         "its table directory reads well"},
        {"OpenType font", "OpenType table directory", "OTTO and a count of tables below 256",
         "4 to 63 tables; the search range, entry selector and range shift that the count gives, each table's tag "
         "printable, its offset on a 4-byte boundary and its length inside the file",
         rc_body::ANY, {fixed(0, "'OTTO' 00"), likely(5, "[04-3f]")}, nullptr, nullptr, rc_sfnt_tables,
         "its table directory reads well"},
        {"WAV audio", "RIFF header with its size and WAVE fmt chunk", "RIFF, the file's size, WAVEfmt",
         "the format chunk; for PCM or float samples, a block size of the channels times a sample's bytes, and "
         "bytes a second of the sample rate times the block",
         rc_body::ANY,
         {fixed(0, "'RIFF' {le32 size-8} 'WAVEfmt '"), likely(16, "[10 12 28] 00 00 00 [01 03 fe] [00 ff]")}, nullptr,
         nullptr, rc_wav_format, "its block size and rate agree"},
        // The header list below 64 KiB, its main header first: no initial frames, at most four
        // streams, a picture below 65536 pixels each way, reserved zeros; then the first
        // stream's list and its header.
        {"AVI video", "RIFF header with its size and AVI list", "RIFF, the file's size, AVI LIST",
         "the header list below 64 KiB and its avih header (no initial frames, at most four streams, a picture "
         "below 65536 pixels each way, reserved zeros) and the first stream's list and header",
         rc_body::ANY,
         {fixed(0, "'RIFF' {le32 size-8} 'AVI LIST'"), likely(18, "00 00 'hdrlavih' 38 00 00 00"),
          likely(52, "00 00 00 00 [01-04] 00 00 00"), likely(66, "00 00"),
          likely(70, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
          likely(88, "'LIST' ?? ?? 00 00 'strlstrh' 38 00 00 00")}},
        {"WebP image", "RIFF header with its size and WEBP chunk", "RIFF, the file's size, WEBPVP8 and its variant",
         "the first chunk's size inside the file", rc_body::ANY,
         {fixed(0, "'RIFF' {le32 size-8} 'WEBPVP8' [20 4c 58]"), likely(16, "{le32 <size}")}},
        {"AIFF audio", "FORM header with its size and AIFF type", "FORM, the file's size, AIFF or AIFC",
         "the first chunk's name in capitals, its size below 256; the chunks each where the one before ends, of "
         "known names, inside the file, the common chunk's channels, sample size and rate, the sound data's size "
         "that they give, through the first 8 KiB",
         rc_body::ANY,
         {fixed(0, "'FORM' {be32 size-8} 'AIF' [43 46]"), likely(12, "[41-5a] [41-5a] [41-5a] [20 41-5a] 00 00 00")},
         nullptr, nullptr, rc_aiff_chunks, "its chunks follow one another"},
        // No flags, a size in bytes of 7 bits each; the first frame's ID of capitals and
        // digits (three of them in ID3v2.2), its size below 16 MiB.
        {"MP3 audio", "ID3 tag header", "ID3 tag header",
         "no flags, a size of 7-bit bytes, the first frame's ID and size; the MPEG audio frames from the tag's end, "
         "each where the one before ends, of the first one's version, layer and sampling rate",
         rc_body::ANY,
         {fixed(0, "'ID3' [02 03 04] 00"),
          likely(5, "00 [00-7f] [00-7f] [00-7f] [00-7f] [41-5a] [30-39 41-5a] [30-39 41-5a] [00 30-39 41-5a] 00")},
         nullptr, nullptr, rc_mp3_frames, "its audio frames follow one another"},
        // The first page begins the stream: no granule, page 0; its one segment the codec's
        // first header (Vorbis, Opus, FLAC, Theora): its name, the version after it (FLAC's
        // count of headers) and Opus's channels.
        {"Ogg media", "Ogg first page", "OggS, version 0, the first page's flag, granule 0, page number 0",
         "one segment of a codec's first header, the codec's name and version; each page's checksum, each page "
         "after the first where the one before ends, of the same stream, numbered one more, through the first 8 KiB",
         rc_body::ANY,
         {fixed(0, "'OggS' 00 02 00 00 00 00 00 00 00 00"), fixed(18, "00 00 00 00"),
          likely(26, "01 [13 1e 2a 33] [01 4f 7f 80] [46 70 74 76] [4c 68 6f 75] [41 65 72 73] [43 48 62 6f] [01 65 69 72] "
                     "[00 61 73] [00 03 64] [00-0f] [00-08 66]")},
         nullptr, nullptr, rc_ogg_pages, "its pages' checksums match"},
        {"FLAC audio", "FLAC stream info", "fLaC and the stream info block of 34 bytes",
         "more metadata blocks after it; the block sizes of the encoders (4096 or 4608)", rc_body::ANY,
         {fixed(0, "'fLaC' [00 80] 00 00 22"), likely(4, "00"), likely(8, "[10 12] 00 [10 12] 00")}},
        // The EBML header's elements in the order every muxer writes them.
        {"Matroska video", "EBML header", "the EBML magic 1A 45 DF A3",
         "the header's size, EBML version 1, read version 1, ID and size lengths 4 and 8, doc type matroska or webm",
         rc_body::ANY,
         {fixed(0, "1a 45 df a3"),
          likely(4, "[80-bf] 42 86 81 01 42 f7 81 01 42 f2 81 04 42 f3 81 08 42 82 [84 88] [6d 77] [61 65] [74 62] [72 6d]")}},
        // The file type box first, small; its brand's first letter, its minor version.
#define MP4_CHAIN \
    "its compatible brands, each box after it where the one before ends, inside the file, of a known type or " \
    "printable, through the first 8 KiB"
        {"MP4 or QuickTime video", "ftyp box", "a box size below 64 KiB and ftyp at 4",
         "the box below 256 bytes, a known brand's first letter, its minor version; " MP4_CHAIN,
         rc_body::ANY,
         {fixed(0, "00 00 ?? ?? 'ftyp'"), likely(2, "00 [08-ff]"), likely(8, "[33 4d 58 61 63 64 66 68 69 6a 6d 71]"),
          likely(12, "00 00 [00 02] 00")},
         nullptr, nullptr, rc_mp4_boxes, "its boxes follow one another"},
        // A page size of a power of two; no reserved space; schema format 1 to 4, the text
        // encoding, incremental vacuum off or on, 20 reserved zeros, the version of SQLite 3
        // that wrote it; the first page a table's b-tree page, leaf or interior.
        {"SQLite database", "SQLite header", "SQLite format 3 and its fixed header fields",
         "the page size a power of two, the schema format, text encoding and incremental vacuum fields, 20 reserved "
         "zeros at 72, the version of SQLite 3 at 96, the first page a table's b-tree page",
         rc_body::ANY,
         {fixed(0, "'SQLite format 3' 00"), fixed(18, "[01 02] [01 02] ?? 40 20 20"),
          likely(16, "[00 02 04 08 10 20 40 80] [00 01]"), likely(20, "00"), likely(44, "00 00 00 [01-04]"),
          likely(56, "00 00 00 [01 02 03] 00 00 00 00 00 00 00 [00 01]"),
          likely(72, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), likely(96, "00 [2d-3d]"),
          likely(100, "[05 0d]")}},
        // One or more pictures, each entry's reserved byte, planes and depth, its data's offset
        // past the entries.
        {"ICO icon", "ICO header", "00 00 01 00 and fewer than 64 pictures",
         "the first entry's reserved byte, planes, depth, size and offset inside the file", rc_body::ANY,
         {fixed(0, "00 00 01 00 [01-3f] 00"),
          likely(9, "00 [00 01] 00 [00 01 04 08 10 18 20] 00 {le32 <size} [06 16 26 36 46 56 66 76 86 96 a6 b6 c6 d6 e6 "
                    "f6] [00 01 02 03] 00 00")}},
        {"Netpbm image", "PBM, PGM or PPM header", "P1 to P6 and a blank",
         "the width and height in decimal digits and blanks, or a comment sign; the header's numbers and one blank "
         "after them, the raw pixels they give filling the file",
         rc_body::ANY,
         {fixed(0, "'P' [31-36] [09 0a 0d 20]"),
          likely(3, "[23 31-39] [09 0a 0d 20 30-39] [09 0a 0d 20 30-39] [09 0a 0d 20 30-39] [09 0a 0d 20 30-39] "
                    "[09 0a 0d 20 30-39] [09 0a 0d 20 30-39] [09 0a 0d 20 30-39]")},
         nullptr, nullptr, rc_pnm_header, "its header gives its size"},
        // TGA 2.0's footer, which PIL and the paint programs write; or the header of an
        // uncompressed or run-length picture with no colour map and no ID.
        {"TGA image", "TGA 2.0 footer", "TRUEVISION-XFILE. at -18",
         "no ID, a colour map or none, a known image type, a depth of 8 to 32 bits", rc_body::ANY,
         {fixed(-18, "'TRUEVISION-XFILE.' 00"), likely(0, "00 [00 01] [01 02 03 09 0a 0b]"),
          likely(16, "[08 10 18 20] [00 01 08 20 28]")}},
        {"TGA image", "TGA header", "no ID, no colour map, a true-colour or grey image type, its zero colour map fields",
         "a zero origin, a depth of 8 to 32 bits", rc_body::ANY,
         {fixed(0, "00 00 [02 03 0a 0b] 00 00 00 00 00"), likely(8, "00 00 00 00"),
          likely(16, "[08 10 18 20] [00 08 20 28]")}},
        {"PostScript document", "PostScript header", "%!PS-Adobe-2.0 or 3.0; text", "", rc_body::TEXT,
         {fixed(0, "'%!PS-Adobe-' [32 33] '.0'")}},
        // Doctype and tags in either case; a doctype after a line end too.
        {"HTML document", "HTML doctype", "<!DOCTYPE html, in either case; text", "", rc_body::TEXT,
         {fixed(0, DOCTYPE)}},
        {"HTML document", "HTML doctype after a line end", "LF and <!DOCTYPE html, in either case; text", "",
         rc_body::TEXT, {fixed(0, "0a " DOCTYPE)}},
        {"HTML document", "HTML doctype after a line end", "CR LF and <!DOCTYPE html, in either case; text", "",
         rc_body::TEXT, {fixed(0, "0d 0a " DOCTYPE)}},
        {"HTML document", "HTML start tag", "<html, in either case; text", "", rc_body::TEXT,
         {fixed(0, "'<' [48 68] [54 74] [4d 6d] [4c 6c]")}},
        {"XML document", "XML declaration", "<?xml version= and 1.; text", "", rc_body::TEXT,
         {fixed(0, "'<?xml version=' [22 27] '1.'")}},
        {"UTF-8 text", "UTF-8 byte-order mark", "the byte-order mark; text", "", rc_body::TEXT, {fixed(0, "ef bb bf")},
         nullptr, nullptr, nullptr, nullptr, true},
        {"UTF-16 text", "UTF-16 byte-order mark (low byte first)", "the byte-order mark; text", "", rc_body::UTF16LE,
         {fixed(0, "ff fe")}},
        {"UTF-16 text", "UTF-16 byte-order mark (high byte first)", "the byte-order mark; text", "", rc_body::UTF16BE,
         {fixed(0, "fe ff")}},
        // The day of the last update, the record count, header and record lengths inside the
        // file; reserved bytes; the first field's name and type; the end of file mark.
        {"dBase table", "dBase header", "version byte, date fields",
         "the day, record count and lengths inside the file, zero reserved bytes, the first field's name and type, "
         "1A at -1",
         rc_body::ANY,
         {fixed(0, "[03 83 8b f5 30] ?? [01-0c]"), likely(3, "[01-1f] {le32 <size} {le16 <size} {le16 <size}"),
          likely(12, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), likely(30, "00 00 [41-5a 5f 61-7a]"),
          likely(43, "[2b 30 40 42 43 44 46 47 49 4c 4d 4e 4f 50 54 59]"), likely(-1, "1a")}},
        // The main header: its size below 2600, the first part's 30 bytes, the version needed,
        // the host (MS-DOS to Win32), type 2; the end header.
        {"ARJ archive", "ARJ header", "60 EA", "the main header's size, version, host and type, the end header at -4",
         rc_body::ANY,
         {fixed(0, "60 ea"), likely(3, "[00-0a] [1e 22] ?? [01 02] [00-0b] ?? ?? 02"), likely(-4, "60 ea 00 00")}},
        // The first member's packed size inside the file, its attribute and header level; the
        // end of archive byte.
        {"LZH archive", "LZH header", "-lhn-",
         "the packed size inside the file, attribute, header level, 00 at -1 and in headers of level 0 and 1 the "
         "header's sum in its second byte",
         rc_body::ANY,
         {fixed(2, "'-l' [68 7a] [30-37 64 73] '-'"), likely(7, "{le32 <size}"), likely(19, "[00 20] [00 01 02]"),
          likely(-1, "00")},
         nullptr, nullptr, rc_lzh_header, "its header's sum matches"},
        // The document area inside the file, WordPerfect's document, versions 5.0 to 6.2, no
        // encryption.
        {"WordPerfect document", "WordPerfect header", "FF WPC",
         "the document area inside the file, product and file type, version, no encryption", rc_body::ANY,
         {fixed(0, "ff 'WPC'"), likely(4, "{le32 <size} 01 0a [00 01 02] [00 01 02] 00 00")}},
        // The window below 4096 pixels each way; the palette's kind.
        {"PCX image", "PCX header", "manufacturer, version, encoding, depth, planes",
         "a window below 4096, palette type, zero filler", rc_body::ANY,
         {fixed(0, "0a [00 02 03 04 05] 01 [01 02 04 08]"), likely(5, "[00-0f] ?? [00-0f] ?? [00-0f] ?? [00-0f]"),
          fixed(64, "00 [01 03 04]"), likely(68, "[00 01 02] 00"),
          likely(74, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")}},
        {"text", "text", "mostly printable ASCII, tabs and line ends", "", rc_body::TEXT, {}, nullptr, nullptr, nullptr,
         nullptr, true},
    };
}

}  // namespace

const std::vector<rc_kind>& rc_kinds() {
    static const std::vector<rc_kind> kinds = rows();
    return kinds;
}
