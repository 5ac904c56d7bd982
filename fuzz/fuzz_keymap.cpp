// Fuzzes the terminal input decoder: any bytes, read in any pieces, give only key codes the
// key map defines and well-formed mouse reports, and an Escape pressed last is Escape.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/keymap.h"
#include "platform/keys.h"
#include "fuzz/fuzz_support.h"

namespace {

using kit::input_event;
using events_t = std::vector<input_event>;

// The decoder never holds back more than its longest sequence.
constexpr size_t MAX_PENDING = 64;

void check_events(const events_t& out) {
    for (const input_event& e : out) {
        if (e.kind == input_event::KEY) {
            check(kit::key_defined(e.key));
            continue;
        }
        check(e.kind == input_event::MOUSE);
        check(e.row >= 0 && e.col >= 0);
        if (e.mouse_kind == kit::detail::MOUSE_MOVE) check(e.button == -1);
        else if (e.mouse_kind == kit::detail::MOUSE_WHEEL) check(e.button == 0 || e.button == 1);
        else check((e.mouse_kind == kit::detail::MOUSE_PRESS || e.mouse_kind == kit::detail::MOUSE_RELEASE) &&
                   e.button >= 0 && e.button <= 2);
    }
}

bool same(const input_event& a, const input_event& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == input_event::KEY) return a.key == b.key;
    return a.mouse_kind == b.mouse_kind && a.button == b.button && a.row == b.row && a.col == b.col;
}

bool same(const events_t& a, const events_t& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

// The legacy mouse report names no button on release and the decoder remembers the last
// press; a left press first gives every decoding the same starting point.
void forget_buttons() {
    static const unsigned char left_press[] = {0x1B, '[', 'M', ' ', '!', '!'};
    events_t out;
    check(kit::decode_input(left_press, sizeof left_press, true, out) == sizeof left_press);
}

// Hands the decoder what has arrived; `final` as when the Escape delay ran out.
void decode(std::vector<unsigned char>& pending, bool final, events_t& out) {
    const size_t before = out.size();
    const size_t used = kit::decode_input(pending.data(), pending.size(), final, out);
    check(used <= pending.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
    if (final) check(pending.empty());
    else check(pending.size() <= MAX_PENDING);
    check_events(events_t(out.begin() + static_cast<long>(before), out.end()));
}

struct splitter {
    uint32_t state;
    size_t next() {   // piece lengths of 1 to 16 bytes, as reads of a pty give them
        state = state * 1103515245u + 12345u;
        return (state >> 16) % 16 + 1;
    }
};

// The bytes in pieces; with `timeouts`, the Escape delay sometimes runs out between them.
events_t decode_in_pieces(const unsigned char* data, size_t size, uint32_t seed, bool timeouts) {
    forget_buttons();
    splitter split{seed};
    std::vector<unsigned char> pending;
    events_t out;
    for (size_t at = 0; at < size;) {
        const size_t piece = std::min(split.next(), size - at);
        pending.insert(pending.end(), data + at, data + at + piece);
        at += piece;
        decode(pending, timeouts && split.next() == 1, out);
    }
    decode(pending, true, out);
    return out;
}

events_t decode_whole(const unsigned char* data, size_t size) {
    forget_buttons();
    std::vector<unsigned char> pending(data, data + size);
    events_t out;
    decode(pending, true, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t seed = data[0] | data[1] << 8;
    std::vector<unsigned char> bytes(data + 2, data + size);

    // Pieces without a timeout between them decode as the whole does.
    const events_t whole = decode_whole(bytes.data(), bytes.size());
    check(same(decode_in_pieces(bytes.data(), bytes.size(), seed, false), whole));
    decode_in_pieces(bytes.data(), bytes.size(), seed, true);

    // An Escape key pressed after all of it, with nothing following, is Escape.
    bytes.push_back(0x1B);
    const events_t ended = decode_in_pieces(bytes.data(), bytes.size(), seed, seed & 1);
    check(!ended.empty() && ended.back().kind == input_event::KEY && ended.back().key == kit::KEY_ESC);
    return 0;
}
