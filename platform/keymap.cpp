// Terminal input bytes turned into the key codes a PC keyboard gives on a US layout, and
// SGR mouse reports into mouse events. Escape sequences follow xterm's forms.
#include "platform/keymap.h"

#include <string_view>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace kit {

namespace {

constexpr unsigned char ESC = 0x1B;
// A sequence longer than this is garbage, not a key: it is dropped.
constexpr size_t MAX_SEQUENCE = 64;

// Each US-layout key with a printable character: its scan code, unshifted, shifted.
struct us_key {
    uint8_t scan;
    char plain, shifted;
};
constexpr us_key US_KEYS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
    {0x06, '5', '%'}, {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'},
    {0x0A, '9', '('}, {0x0B, '0', ')'}, {0x0C, '-', '_'}, {0x0D, '=', '+'},
    {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'}, {0x13, 'r', 'R'},
    {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
    {0x1E, 'a', 'A'}, {0x1F, 's', 'S'}, {0x20, 'd', 'D'}, {0x21, 'f', 'F'},
    {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x24, 'j', 'J'}, {0x25, 'k', 'K'},
    {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'}, {0x31, 'n', 'N'}, {0x32, 'm', 'M'},
    {0x33, ',', '<'}, {0x34, '.', '>'}, {0x35, '/', '?'}, {0x39, ' ', ' '},
};

uint8_t scan_of(unsigned char c) {
    for (const us_key& k : US_KEYS)
        if (k.plain == c || k.shifted == c) return k.scan;
    return 0;
}

uint16_t code(int scan, int ch) { return static_cast<uint16_t>((scan << 8) | ch); }

// Alt with a character key: scan code and no character. The top-row keys have codes of
// their own (Alt+1 7800h .. Alt+= 8300h), and Alt+Space keeps its blank, as the BIOS does.
uint16_t alt_key(unsigned char c) {
    const uint8_t scan = scan_of(c);
    if (scan == 0) return 0;
    if (scan >= 0x02 && scan <= 0x0D) return code(scan + 0x76, 0);
    if (scan == 0x39) return 0x3920;
    return code(scan, 0);
}

void add_key(std::vector<input_event>& out, uint16_t key) {
    if (key != 0) out.push_back({input_event::KEY, key, 0, 0, 0, 0});
}

// The editing and cursor keys, and the BIOS codes they give plain and with Ctrl.
enum nav_key { NAV_NONE, NAV_UP, NAV_DOWN, NAV_LEFT, NAV_RIGHT, NAV_HOME, NAV_END,
               NAV_PGUP, NAV_PGDN, NAV_INS, NAV_DEL, NAV_COUNT };
constexpr uint16_t NAV_PLAIN[NAV_COUNT] = {0, KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT,
    KEY_HOME, KEY_END, KEY_PGUP, KEY_PGDN, KEY_INS, KEY_DEL};
// Ctrl variants that the BIOS read service reports; the others give the plain code.
constexpr uint16_t NAV_CTRL[NAV_COUNT] = {0, KEY_UP, KEY_DOWN, 0x7300, 0x7400,
    0x7700, 0x7500, 0x8400, 0x7600, KEY_INS, KEY_DEL};

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
constexpr int MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;
int modifier_bits(int param) { return param > 1 ? param - 1 : 0; }

uint16_t nav_code(nav_key k, int mods) {
    return (mods & MOD_CTRL) ? NAV_CTRL[k] : NAV_PLAIN[k];
}

// F1..F12, with Alt, Ctrl or Shift as the BIOS numbers them.
uint16_t function_key(int n, int mods) {
    if (n < 1 || n > 12) return 0;
    const bool low = n <= 10;
    const int i = low ? n - 1 : n - 11;
    int scan;
    if (mods & (MOD_ALT | MOD_META)) scan = low ? 0x68 : 0x8B;
    else if (mods & MOD_CTRL) scan = low ? 0x5E : 0x89;
    else if (mods & MOD_SHIFT) scan = low ? 0x54 : 0x87;
    else scan = low ? 0x3B : 0x85;
    return code(scan + i, 0);
}

// A parsed CSI or SS3 sequence: parameter bytes and the final byte.
struct sequence {
    std::string_view params;   // between the introducer and the final byte
    unsigned char final;
    size_t length;             // bytes used, introducer included
};

// The numbers of a parameter string "1;5" (sub-parameters after ':' ignored); 0 when absent.
int param(std::string_view p, int index, int fallback) {
    int current = 0;
    size_t i = 0;
    for (; current < index && i < p.size(); ++i)
        if (p[i] == ';') ++current;
    if (current < index || i >= p.size() || p[i] < '0' || p[i] > '9') return fallback;
    int value = 0;
    for (; i < p.size() && p[i] >= '0' && p[i] <= '9'; ++i)
        value = value < 100000 ? value * 10 + (p[i] - '0') : value;
    return value;
}

nav_key nav_of_final(unsigned char f) {
    switch (f) {
        case 'A': return NAV_UP;
        case 'B': return NAV_DOWN;
        case 'C': return NAV_RIGHT;
        case 'D': return NAV_LEFT;
        case 'H': return NAV_HOME;
        case 'F': return NAV_END;
        default: return NAV_NONE;
    }
}

// The keys of CSI n ~ (xterm, VT220 and rxvt numbering).
uint16_t tilde_key(int n, int mods) {
    switch (n) {
        case 1: case 7: return nav_code(NAV_HOME, mods);
        case 2: return nav_code(NAV_INS, mods);
        case 3: return nav_code(NAV_DEL, mods);
        case 4: case 8: return nav_code(NAV_END, mods);
        case 5: return nav_code(NAV_PGUP, mods);
        case 6: return nav_code(NAV_PGDN, mods);
        case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, mods);
        case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, mods);
        case 23: case 24: return function_key(n - 12, mods);
        default: return 0;   // bracketed paste markers (200, 201) and the rest
    }
}

// A wheel notch: button code 64 up, 65 down; 66 and 67 (sideways) and the release form some
// terminals send after a notch stand for nothing.
void wheel(int b, unsigned char final, int row, int col, std::vector<input_event>& out) {
    if ((b & 3) > 1 || (b & 32) || final != 'M') return;
    out.push_back({input_event::MOUSE, 0, detail::MOUSE_WHEEL, b & 1, row, col});
}

// An SGR mouse report "<b;x;y" with final M (press or motion) or m (release).
void sgr_mouse(std::string_view params, unsigned char final, std::vector<input_event>& out) {
    const int b = param(params.substr(1), 0, -1);
    const int x = param(params.substr(1), 1, 0);
    const int y = param(params.substr(1), 2, 0);
    if (b < 0 || x < 1 || y < 1) return;
    if (b & 64) return wheel(b, final, y - 1, x - 1, out);
    static constexpr int OUR_BUTTON[4] = {0, 2, 1, -1};   // SGR: 0 left, 1 middle, 2 right
    const int button = OUR_BUTTON[b & 3];
    input_event e{input_event::MOUSE, 0, detail::MOUSE_MOVE, -1, y - 1, x - 1};
    if (!(b & 32) && button >= 0) {
        e.mouse_kind = final == 'M' ? detail::MOUSE_PRESS : detail::MOUSE_RELEASE;
        e.button = button;
    }
    out.push_back(e);
}

// The legacy X10 report: CSI M and three bytes, each offset by 32. Its release names no
// button, so the one pressed last is taken.
void x10_mouse(const unsigned char* p, std::vector<input_event>& out) {
    static int last_pressed = 0;
    const int b = p[0] - 32, col = p[1] - 33, row = p[2] - 33;
    if (b < 0 || row < 0 || col < 0) return;
    if (b & 64) return wheel(b, 'M', row, col, out);
    static constexpr int OUR_BUTTON[4] = {0, 2, 1, -1};
    input_event e{input_event::MOUSE, 0, detail::MOUSE_MOVE, -1, row, col};
    if (!(b & 32)) {
        if ((b & 3) == 3) {
            e.mouse_kind = detail::MOUSE_RELEASE;
            e.button = last_pressed;
        } else {
            e.mouse_kind = detail::MOUSE_PRESS;
            e.button = last_pressed = OUR_BUTTON[b & 3];
        }
    }
    out.push_back(e);
}

void csi_event(const sequence& s, std::vector<input_event>& out) {
    if (!s.params.empty() && s.params[0] == '<') {
        if (s.final == 'M' || s.final == 'm') sgr_mouse(s.params, s.final, out);
        return;
    }
    if (!s.params.empty() && (s.params[0] < '0' || s.params[0] > ';')) return;   // private
    const int mods = modifier_bits(param(s.params, 1, 1));
    if (const nav_key k = nav_of_final(s.final); k != NAV_NONE) return add_key(out, nav_code(k, mods));
    if (s.final >= 'P' && s.final <= 'S') return add_key(out, function_key(s.final - 'P' + 1, mods));
    if (s.final == 'Z') return add_key(out, 0x0F00);   // Shift+Tab
    if (s.final == '~') return add_key(out, tilde_key(param(s.params, 0, 0), mods));
}

// The numeric keypad in application mode: SS3 j..y, X and M.
uint16_t keypad_key(unsigned char f) {
    switch (f) {
        case 'M': return KEY_ENTER;
        case 'j': return 0x372A;
        case 'k': return 0x4E2B;
        case 'l': return 0x332C;
        case 'm': return 0x4A2D;
        case 'n': return 0x532E;
        case 'o': return 0x352F;
        case 'p': return 0x5230;
        case 'q': return 0x4F31;
        case 'r': return 0x5032;
        case 's': return 0x5133;
        case 't': return 0x4B34;
        case 'u': return 0x4C35;
        case 'v': return 0x4D36;
        case 'w': return 0x4737;
        case 'x': return 0x4838;
        case 'y': return 0x4939;
        case 'X': return 0x0D3D;
        default: return 0;
    }
}

void ss3_event(const sequence& s, std::vector<input_event>& out) {
    const int mods = modifier_bits(param(s.params, s.params.find(';') == std::string_view::npos ? 0 : 1, 1));
    if (const nav_key k = nav_of_final(s.final); k != NAV_NONE) return add_key(out, nav_code(k, mods));
    if (s.final >= 'P' && s.final <= 'S') return add_key(out, function_key(s.final - 'P' + 1, mods));
    add_key(out, keypad_key(s.final));
}

// Result of scanning one sequence: bytes used, 0 when it is not complete yet.
constexpr size_t INCOMPLETE = 0;

// Parameter and intermediate bytes up to a final byte, from buf[start]. A byte that cannot
// be inside a sequence ends it unfinished: the fragment before it is dropped.
size_t scan_sequence(const unsigned char* buf, size_t n, size_t start, sequence* s, bool* broken) {
    *broken = false;
    for (size_t i = start; i < n; ++i) {
        const unsigned char c = buf[i];
        if (c >= 0x40 && c <= 0x7E) {
            s->params = std::string_view(reinterpret_cast<const char*>(buf) + start, i - start);
            s->final = c;
            return s->length = i + 1;
        }
        if (c < 0x20 || c > 0x3F || i >= MAX_SEQUENCE) {
            *broken = true;
            return i;
        }
    }
    return INCOMPLETE;
}

// The count bytes that follow CSI M or CSI [ from buf[3]: the end of the sequence, or
// INCOMPLETE. No terminal puts a control byte there, so one ends the sequence unfinished
// and stays a key of its own: an Escape typed after a cut-off report is not lost.
size_t fixed_tail(const unsigned char* buf, size_t n, size_t count) {
    for (size_t i = 3; i < 3 + count; ++i) {
        if (i >= n) return INCOMPLETE;
        if (buf[i] < 0x20) return i;
    }
    return 3 + count;
}

size_t decode_csi(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    sequence s{};
    bool broken = false;
    const size_t used = scan_sequence(buf, n, 2, &s, &broken);
    if (used == INCOMPLETE) return final ? n : INCOMPLETE;
    if (broken) return used;
    if (s.params.empty() && s.final == 'M') {   // X10 mouse: three more bytes
        const size_t end = fixed_tail(buf, n, 3);
        if (end == INCOMPLETE) return final ? n : INCOMPLETE;
        if (end == 6) x10_mouse(buf + 3, out);
        return end;
    }
    if (s.params.empty() && s.final == '[') {   // the Linux console's F1..F5: CSI [ A..E
        const size_t end = fixed_tail(buf, n, 1);
        if (end == INCOMPLETE) return final ? n : INCOMPLETE;
        if (end == 4 && buf[3] >= 'A' && buf[3] <= 'E') add_key(out, function_key(buf[3] - 'A' + 1, 0));
        return end;
    }
    csi_event(s, out);
    return used;
}

size_t decode_ss3(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    sequence s{};
    bool broken = false;
    const size_t used = scan_sequence(buf, n, 2, &s, &broken);
    if (used == INCOMPLETE) return final ? n : INCOMPLETE;
    if (!broken) ss3_event(s, out);
    return used;
}

size_t decode_escape(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    if (n < 2) {
        if (!final) return INCOMPLETE;
        add_key(out, KEY_ESC);
        return 1;
    }
    const unsigned char next = buf[1];
    if (next == '[') return decode_csi(buf, n, final, out);
    if (next == 'O') return decode_ss3(buf, n, final, out);
    if (next >= 0x20 && next <= 0x7E) {
        add_key(out, alt_key(next));
        return 2;
    }
    if (next == 0x7F || next == 0x08) {
        add_key(out, 0x0E00);   // Alt+Backspace
        return 2;
    }
    // Escape followed by anything else: the Escape key, then that byte on its own.
    add_key(out, KEY_ESC);
    return 1;
}

size_t decode_utf8(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    int glyph = -1;
    const int len = text_to_cp437(buf, n, &glyph);
    if (len == 0) return final ? n : INCOMPLETE;
    // Not UTF-8, or no PC character: a key all the same, so that the user can be told.
    add_key(out, glyph > 0 ? code(0, glyph) : uint16_t{KEY_NOGLYPH});
    return static_cast<size_t>(len);
}

size_t decode_one(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    const unsigned char c = buf[0];
    if (c == ESC) return decode_escape(buf, n, final, out);
    if (c >= 0x80) return decode_utf8(buf, n, final, out);
    add_key(out, ascii_key(c));
    return 1;
}

// Every code of the tables the decoder reads, so that a key added there is known here too.
std::vector<bool> defined_keys() {
    std::vector<bool> known(0x10000);
    for (int glyph = 1; glyph < 0x100; ++glyph)   // decode_utf8's code-page characters
        if (unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(glyph))) == glyph) known[glyph] = true;
    for (int c = 0; c < 0x80; ++c) {
        known[ascii_key(static_cast<unsigned char>(c))] = true;
        known[alt_key(static_cast<unsigned char>(c))] = true;
    }
    for (int k = NAV_UP; k < NAV_COUNT; ++k) known[NAV_PLAIN[k]] = known[NAV_CTRL[k]] = true;
    for (int n = 1; n <= 12; ++n)
        for (int mods : {0, MOD_SHIFT, MOD_CTRL, MOD_ALT}) known[function_key(n, mods)] = true;
    for (int f = 0x40; f <= 0x7E; ++f) known[keypad_key(static_cast<unsigned char>(f))] = true;
    known[0x0E00] = known[0x0F00] = true;   // Alt+Backspace, Shift+Tab
    known[KEY_NOGLYPH] = true;
    known[0] = false;                       // what the tables give for "no key"
    return known;
}

}  // namespace

uint16_t ascii_key(unsigned char c) {
    switch (c) {
        case 0x00: return 0x0300;   // Ctrl+@ (Ctrl+2)
        case 0x08: case 0x7F: return KEY_BKSP;
        case 0x09: return KEY_TAB;
        case 0x0D: return KEY_ENTER;
        case 0x1B: return KEY_ESC;
        case 0x1C: return 0x2B1C;   // Ctrl+Backslash
        case 0x1D: return 0x1B1D;   // Ctrl+]
        case 0x1E: return 0x071E;   // Ctrl+^ (Ctrl+6)
        case 0x1F: return 0x0C1F;   // Ctrl+_ (Ctrl+-)
        default: break;
    }
    if (c <= 0x1A) return code(scan_of(static_cast<unsigned char>('a' + c - 1)), c);
    if (c < 0x7F) return code(scan_of(c), c);
    return 0;
}

bool key_defined(uint16_t key) {
    static const std::vector<bool> known = defined_keys();
    return known[key];
}

size_t decode_input(const unsigned char* buf, size_t n, bool final, std::vector<input_event>& out) {
    size_t used = 0;
    while (used < n) {
        const size_t step = decode_one(buf + used, n - used, final, out);
        if (step == INCOMPLETE) break;
        used += step;
    }
    return used;
}

}  // namespace kit
