// The masked line input: characters are stored as typed and echoed as one mask glyph each.
#include "input/input.h"

#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int CH_BELL = 7, CH_BACKSPACE = 8, CH_ENTER = 13, CH_ESCAPE = 27;

// Backspace, blank, backspace: the last glyph goes and the cursor stays on its cell.
void erase_last() {
    kit::_stdoutch(CH_BACKSPACE);
    kit::_stdoutch(' ');
    kit::_stdoutch(CH_BACKSPACE);
}

}  // namespace

int getns(char* buf, int max) {
    int count = 0;
    for (;;) {
        const uint16_t code = getxch();
        // A key whose character the PC lacks would otherwise vanish without a sign, and the
        // squares would no longer match the keys pressed. Past the limit, silence as for any key.
        if (code == kit::KEY_NOGLYPH) {
            if (count < max) kit::_stdoutch(CH_BELL);
            continue;
        }
        // Only the character counts, so Ctrl+M ends and Ctrl+H erases like Enter and Backspace.
        const int c = code & 0xFF;
        switch (c) {
        case 0:
            break;
        case CH_BACKSPACE:
            if (count > 0) {
                erase_last();
                --count;
            }
            break;
        case CH_ENTER:
            buf[count] = '\0';
            return 0;
        case CH_ESCAPE:
            explicit_bzero(buf, static_cast<size_t>(max) + 1);   // what was typed is no one's business now
            return 1;
        default:
            if (count < max) {
                buf[count++] = static_cast<char>(c);
                kit::_stdoutch(MASK_GLYPH);
            }
            break;
        }
    }
}
