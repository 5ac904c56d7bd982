// The keyboard buffer: key codes in the order they arrived, read as the BIOS service reads them.
#include <cstddef>
#include <deque>

#include "platform/internal.h"
#include "platform/platform.h"

namespace kit {

namespace {

// Far more than anyone types ahead; beyond it keys are dropped, as a full BIOS buffer does.
constexpr size_t BUFFER_LIMIT = 256;

std::deque<uint16_t> keys;

}  // namespace

namespace detail {

void keyboard_reset() { keys.clear(); }

void key_arrived(uint16_t code) {
    if (keys.size() < BUFFER_LIMIT) keys.push_back(code);
}

}  // namespace detail

int kbhit() {
    pump();
    return keys.empty() ? 0 : 1;
}

unsigned bioskey(int cmd) {
    if (cmd == 1) {
        pump();
        return keys.empty() ? 0 : keys.front();
    }
    if (cmd != 0) return 0;
    pump();
    while (keys.empty()) waitevent(WAIT_FOREVER);
    const uint16_t code = keys.front();
    keys.pop_front();
    return code;
}

void kbclear() {
    pump();
    keys.clear();
}

}  // namespace kit
