// The keyboard: key codes as the BIOS reports them, and its buffer read as the BIOS service
// reads it.
#pragma once

#include <cstdint>

namespace kit {

// Scan code high, character low.
enum : uint16_t {
    KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B, KEY_BKSP = 0x0E08, KEY_TAB = 0x0F09,
    KEY_UP = 0x4800, KEY_DOWN = 0x5000, KEY_LEFT = 0x4B00, KEY_RIGHT = 0x4D00,
    KEY_HOME = 0x4700, KEY_END = 0x4F00, KEY_PGUP = 0x4900, KEY_PGDN = 0x5100,
    KEY_INS = 0x5200, KEY_DEL = 0x5300,
    // A character typed that code page 437 has no byte for (or a byte that is no UTF-8):
    // no PC key gives it, and it carries no character, so a reader of characters can tell
    // the user that the key was not taken.
    KEY_NOGLYPH = 0xFE00,
};
int kbhit();                      // non-zero when a key waits; the key stays
unsigned bioskey(int cmd);        // 0: wait for a key and remove it; 1: peek, 0 when none
void kbclear();                   // empty the keyboard buffer

}  // namespace kit
