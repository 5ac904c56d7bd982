// Terminal input bytes decoded into BIOS key codes and mouse reports. Plain code, no curses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/keys.h"   // the codes it gives

namespace kit {

struct input_event {
    enum kind_t { KEY, MOUSE } kind;
    uint16_t key;        // KEY: the BIOS key code
    int mouse_kind;      // MOUSE: detail::mouse_kind
    int button;          // MOUSE: 0 left, 1 right, 2 middle, -1 motion only; wheel 0 up, 1 down
    int row, col;        // MOUSE: 0-based screen cell
};

// Decodes as much of buf[0..n) as forms whole keys or reports, appending to out, and returns
// the number of bytes used. With `final` set (no further byte came within the Escape delay),
// an incomplete sequence is resolved too: a lone ESC becomes Escape, other fragments are
// dropped. A character outside ASCII that code page 437 lacks, and each byte that is not
// UTF-8, gives KEY_NOGLYPH; other bytes that form no key the PC keyboard has are dropped.
size_t decode_input(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out);

// The key code the PC keyboard gives for an ASCII byte (00h-7Fh) on a US layout.
uint16_t ascii_key(unsigned char c);

// Whether decode_input can give this key code: a key of the tables above, or a character
// typed outside ASCII (scan code 0, its code-page byte), or KEY_NOGLYPH.
bool key_defined(uint16_t code);

}  // namespace kit
