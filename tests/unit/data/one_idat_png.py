# Writes one_idat.png: a 237x255 RGB picture whose pixels are all in one IDAT chunk of more
# than 64 KiB, as Python's zlib writers lay it out. Run from this directory.
import random
import struct
import zlib

W, H = 237, 255
random.seed(30)


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


rows = b''.join(b'\0' + bytes((x + y) & 0xFC | random.choice((0, 0, 1, 2)) for x in range(W * 3)) for y in range(H))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
with open('one_idat.png', 'wb') as f:
    f.write(png)
