// The kit's error window: a red box with the message near the cursor, held until the user
// answers with a key or a click.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/observe.h"
#include "platform/platform.h"

namespace kit {

namespace {

// Waits for a key, or for a button let go when the mouse gives keys; moving it is no answer.
void wait_for_answer() {
    const bool mouse = _mouse.level & 1;
    if (mouse) msbclear();
    for (;;) {
        if (kbhit()) {
            bioskey(0);
            return;
        }
        if (mouse) {
            int state, left = 0, right = 0, r, c;
            msbreles(0, &state, &left, &r, &c);
            msbreles(1, &state, &right, &r, &c);
            if (left || right) return;
        }
        waitevent(WAIT_FOREVER);
    }
}

}  // namespace

void wperror(const char* message) {
    static constexpr std::string_view title = "[ Error ]";
    std::string_view msg = message ? message : "";
    msg = msg.substr(0, SCREEN_COLS - 4);
    const int inner = std::max<int>(static_cast<int>(msg.size()) + 2, static_cast<int>(title.size()) + 2);
    const int width = inner + 2;
    const cursor_t was = cursor();
    const int srow = std::min(was.row, SCREEN_ROWS - 3);
    const int scol = std::min(was.col, SCREEN_COLS - width);
    if (!wopen(srow, scol, srow + 2, scol + width - 1, 0, 0x4F, 0x4E)) return;
    wtitle(title.data(), 2, 0x4F);
    wprints(0, 1, 0x4E, std::string(msg).c_str());
    bell();
    kbclear();
    wait_for_answer();
    wclose();
    gotoxy_(was.row, was.col);
}

}  // namespace kit
