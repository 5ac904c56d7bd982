// The terminal-byte decoder: key codes of a US-layout PC keyboard for the bytes and escape
// sequences a terminal sends, SGR mouse reports, and sequences split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/keymap.h"

namespace {

using kit::input_event;

// Decodes with the final flag set, so an unfinished tail is resolved at once instead of being held
// for more input. The string carries its own length, so a zero byte inside it reaches the decoder.
std::vector<input_event> decode_all(const std::string& bytes) {
    std::vector<input_event> out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    EXPECT_EQ(kit::decode_input(p, bytes.size(), true, out), bytes.size()) << "all used";
    return out;
}

// Keeps only the key codes. The kind check does not stop the loop, so a mouse event fails here and
// its key field still goes into the result.
std::vector<uint16_t> keys_of(const std::string& bytes) {
    std::vector<uint16_t> keys;
    for (const input_event& e : decode_all(bytes)) {
        EXPECT_EQ(e.kind, input_event::KEY);
        keys.push_back(e.key);
    }
    return keys;
}

std::string hex(const std::string& bytes) {
    std::string s;
    // The bytes are taken as unsigned char because a negative char would be widened when passed to
    // snprintf: C3h could print as FFFFFFC3 and be cut short.
    for (unsigned char c : bytes) {
        // Two digits, a space and the terminating zero fill the four bytes exactly.
        char buf[4];
        snprintf(buf, sizeof buf, "%02X ", c);
        s += buf;
    }
    return s;
}

// The input is a C string, so it ends at its first zero byte and cannot express the NUL key. An
// empty key list means that the bytes are consumed and produce no event.
struct key_case {
    const char* bytes;
    std::vector<uint16_t> keys;
};

void check(const std::vector<key_case>& cases) {
    for (const key_case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << hex(c.bytes);
}

TEST(KeymapTest, PrintableCharactersCarryUsLayoutScanCodes) {
    // A code holds the scan code in its high byte and the character in its low byte: "a" is 1Eh
    // and 61h. A shifted character keeps the scan code of its key, so "A" is 1E41h and "!" shares
    // 02h with "1".
    check({
        {"a", {0x1E61}}, {"A", {0x1E41}}, {"z", {0x2C7A}}, {"Z", {0x2C5A}}, {"q", {0x1071}},
        {"m", {0x326D}}, {"p", {0x1970}}, {"l", {0x266C}}, {"1", {0x0231}}, {"!", {0x0221}},
        {"0", {0x0B30}}, {")", {0x0B29}}, {"2", {0x0332}}, {"@", {0x0340}}, {"-", {0x0C2D}},
        {"_", {0x0C5F}}, {"=", {0x0D3D}}, {"+", {0x0D2B}}, {"[", {0x1A5B}}, {"{", {0x1A7B}},
        {"]", {0x1B5D}}, {"}", {0x1B7D}}, {";", {0x273B}}, {":", {0x273A}}, {"'", {0x2827}},
        {"\"", {0x2822}}, {"`", {0x2960}}, {"~", {0x297E}}, {"\\", {0x2B5C}}, {"|", {0x2B7C}},
        {",", {0x332C}}, {"<", {0x333C}}, {".", {0x342E}}, {">", {0x343E}}, {"/", {0x352F}},
        {"?", {0x353F}}, {" ", {0x3920}}, {"ab", {0x1E61, 0x3062}},
    });
}

TEST(KeymapTest, EveryPrintableAsciiByteHasItsCharacterAndAScanCode) {
    // The range stops before 7Fh, which the decoder treats as Backspace and not as a character.
    for (int c = 0x20; c < 0x7F; ++c) {
        const uint16_t k = kit::ascii_key(static_cast<unsigned char>(c));
        EXPECT_EQ(k & 0xFF, c) << c;
        EXPECT_NE(k >> 8, 0) << c;
    }
}

TEST(KeymapTest, ControlBytesAreTheirCtrlKeys) {
    // The low byte is the control code and the high byte the key that makes it with Ctrl: 01h
    // gives 1E01h, with the scan code of "a". Carriage return is Enter, but line feed is Ctrl+J,
    // 240Ah. 08h and 7Fh both become Backspace, since terminals differ in which one they send.
    check({
        {"\r", {0x1C0D}}, {"\x08", {0x0E08}}, {"\x7f", {0x0E08}}, {"\t", {0x0F09}},
        {"\n", {0x240A}}, {"\x01", {0x1E01}}, {"\x03", {0x2E03}}, {"\x11", {0x1011}},
        {"\x13", {0x1F13}}, {"\x1a", {0x2C1A}}, {"\x1c", {0x2B1C}}, {"\x1d", {0x1B1D}},
        {"\x1e", {0x071E}}, {"\x1f", {0x0C1F}},
    });
    // Built by length, because the table's C strings would end at the zero. The scan code 03h is
    // that of the "2" key, which is also "@" when shifted.
    EXPECT_EQ(keys_of(std::string(1, '\0')), std::vector<uint16_t>{0x0300});
}

TEST(KeymapTest, CursorAndEditingKeysInBothCursorModes) {
    // The ESC [ and ESC O forms must give the same code, as the terminal's cursor mode chooses
    // between them. These keys have no character, so the low byte is zero, except for keypad Enter
    // (ESC O M), which equals the main Enter.
    check({
        {"\x1b[A", {0x4800}}, {"\x1b[B", {0x5000}}, {"\x1b[C", {0x4D00}}, {"\x1b[D", {0x4B00}},
        {"\x1b[H", {0x4700}}, {"\x1b[F", {0x4F00}}, {"\x1bOA", {0x4800}}, {"\x1bOB", {0x5000}},
        {"\x1bOC", {0x4D00}}, {"\x1bOD", {0x4B00}}, {"\x1bOH", {0x4700}}, {"\x1bOF", {0x4F00}},
        {"\x1b[1~", {0x4700}}, {"\x1b[7~", {0x4700}}, {"\x1b[4~", {0x4F00}}, {"\x1b[8~", {0x4F00}},
        {"\x1b[5~", {0x4900}}, {"\x1b[6~", {0x5100}}, {"\x1b[2~", {0x5200}}, {"\x1b[3~", {0x5300}},
        {"\x1b[Z", {0x0F00}}, {"\x1bOM", {0x1C0D}},
    });
}

TEST(KeymapTest, ModifiedCursorKeys) {
    // The second parameter is one plus the modifier bits: 2 is Shift, 3 is Alt, 5 is Ctrl.
    // Ctrl+Left has a code of its own, 7300h, while Ctrl+Up, the Shift and Alt arrows and
    // Ctrl+Delete fall back to the unmodified key.
    check({
        {"\x1b[1;5D", {0x7300}}, {"\x1b[1;5C", {0x7400}}, {"\x1b[1;5H", {0x7700}},
        {"\x1b[1;5F", {0x7500}}, {"\x1b[5;5~", {0x8400}}, {"\x1b[6;5~", {0x7600}},
        {"\x1b[1;5A", {0x4800}}, {"\x1b[1;2A", {0x4800}}, {"\x1b[1;3B", {0x5000}},
        {"\x1b[1;2D", {0x4B00}}, {"\x1b[3;5~", {0x5300}},
    });
}

TEST(KeymapTest, FunctionKeys) {
    // The numbers in the tilde forms have gaps: F5 is 15, F6 is 17, F10 is 21 and F11 is 23.
    // Modified keys use separate runs of scan codes: Ctrl+F1 is 5Eh, so Ctrl+F5 is 5Eh + 4 = 62h.
    // F11 and F12 lie outside those runs, with 85h and 86h when plain.
    check({
        {"\x1bOP", {0x3B00}}, {"\x1bOQ", {0x3C00}}, {"\x1bOR", {0x3D00}}, {"\x1bOS", {0x3E00}},
        {"\x1b[11~", {0x3B00}}, {"\x1b[12~", {0x3C00}}, {"\x1b[13~", {0x3D00}},
        {"\x1b[14~", {0x3E00}}, {"\x1b[15~", {0x3F00}}, {"\x1b[17~", {0x4000}},
        {"\x1b[18~", {0x4100}}, {"\x1b[19~", {0x4200}}, {"\x1b[20~", {0x4300}},
        {"\x1b[21~", {0x4400}}, {"\x1b[23~", {0x8500}}, {"\x1b[24~", {0x8600}},
        {"\x1b[[A", {0x3B00}}, {"\x1b[[E", {0x3F00}},
        {"\x1b[1;2P", {0x5400}}, {"\x1b[15;5~", {0x6200}}, {"\x1b[24;3~", {0x8C00}},
        {"\x1b[23;2~", {0x8700}}, {"\x1b[21;3~", {0x7100}},
    });
}

TEST(KeymapTest, AltKeysGiveTheScanCodeAlone) {
    // Case is lost, as "a" and "A" both give 1E00h. The digits do not use their ordinary scan
    // codes: "1" is 78h and "0" is nine further on, 81h. Some literals are split after the escape
    // because a following hex digit would be read as part of it.
    check({
        {"\x1b" "a", {0x1E00}}, {"\x1b" "A", {0x1E00}}, {"\x1bz", {0x2C00}}, {"\x1bq", {0x1000}},
        {"\x1b" "1", {0x7800}}, {"\x1b" "0", {0x8100}}, {"\x1b-", {0x8200}}, {"\x1b=", {0x8300}},
        {"\x1b\x7f", {0x0E00}},
    });
}

TEST(KeymapTest, NonAsciiCharactersBecomeTheirCodePageByte) {
    // The scan code is zero, as no key of the layout stands for these characters. A character
    // without a glyph gives one key however many bytes it takes. A broken lead byte uses up only
    // itself, so the "(" after C3h is still decoded as a key.
    check({
        {"\xc3\xa9", {0x0082}},          // é
        {"\xc3\xbc", {0x0081}},          // ü
        {"\xc2\xa3", {0x009C}},          // £
        {"\xc3\xb1", {0x00A4}},          // ñ
        {"\xc3\x84", {0x008E}},          // Ä
        {"\xc3\x9f", {0x00E1}},          // ß
        // Characters the code page lacks, and bytes that are no UTF-8, are keys that say so.
        {"\xe2\x82\xac", {kit::KEY_NOGLYPH}},        // €
        {"\xe4\xb8\xad", {kit::KEY_NOGLYPH}},        // 中
        {"\xf0\x9f\x98\x80", {kit::KEY_NOGLYPH}},    // an emoji
        {"a\xc3\xa9z", {0x1E61, 0x0082, 0x2C7A}},
        {"\xff", {kit::KEY_NOGLYPH}},
        {"\xc3(", {kit::KEY_NOGLYPH, 0x0A28}},       // a broken character, then "("
    });
}

TEST(KeymapTest, UnknownSequencesAreSwallowedWhole) {
    // Swallowing must cover the whole sequence, or its remaining bytes would appear as typed text,
    // such as "99~". Paste markers vanish while the text between them is decoded as ordinary keys.
    // A sequence cut short also gives nothing, not even an Escape, once its introducer has been
    // seen.
    check({
        {"\x1b[?1;2c", {}},                              // a device attributes answer
        {"\x1b[99~", {}},
        {"\x1b[I", {}},                                  // focus in
        {"\x1b[200~hi\x1b[201~", {0x2368, 0x1769}},      // paste markers around "hi"
        {"\x1b[>0;276;0c" "a", {0x1E61}},
        {"\x1bOZ", {}},
        {"\x1b[27;5;13~", {}},
        {"\x1b[1;5", {}},                                // cut short
        {"\x1b[", {}},
        {"\x1bO", {}},
    });
}

TEST(KeymapTest, LoneEscapeWaitsForTheDelayThenIsEscape) {
    std::vector<input_event> out;
    const unsigned char esc[] = {0x1B};
    // Returning zero leaves the byte with the caller, who has to offer it again: it may still
    // begin a sequence or an Alt key.
    EXPECT_EQ(kit::decode_input(esc, 1, false, out), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(kit::decode_input(esc, 1, true, out), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0x011B);
    // An escape before another escape or a carriage return is a key by itself, not an Alt prefix.
    // The three bytes after ESC [ M are values plus 32, so a byte below 20h cannot belong to the
    // report: the report is dropped and that byte is decoded afresh, which is how the carriage
    // return becomes Enter.
    check({
        {"\x1b\x1b", {0x011B, 0x011B}},
        {"\x1b\x1b[A", {0x011B, 0x4800}},
        {"\x1b\r", {0x011B, 0x1C0D}},
        {"a\x1b", {0x1E61, 0x011B}},
        // a report or console key cut off by the Escape key
        {"\x1b[M \x1b", {0x011B}},
        {"\x1b[M !\x1b", {0x011B}},
        {"\x1b[M\r\x1b", {0x1C0D, 0x011B}},
        {"\x1b[[\x1b", {0x011B}},
    });
}

// Bytes arriving in pieces, as reads deliver them: each piece decoded without `final`, the
// rest resolved with `final` once no more came.
std::vector<input_event> decode_pieces(const std::vector<std::string>& pieces) {
    std::string pending;
    std::vector<input_event> out;
    for (const std::string& piece : pieces) {
        pending += piece;
        const auto* p = reinterpret_cast<const unsigned char*>(pending.data());
        // Only the consumed bytes are removed, so an unfinished sequence stays in front of the
        // next piece. The pointer is taken anew in each round because appending may move the
        // buffer.
        pending.erase(0, kit::decode_input(p, pending.size(), false, out));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(pending.data());
    EXPECT_EQ(kit::decode_input(p, pending.size(), true, out), pending.size());
    return out;
}

TEST(KeymapTest, SequencesSplitAcrossReads) {
    struct split_case {
        std::vector<std::string> pieces;
        std::vector<uint16_t> keys;
    };
    // In the paste case the first piece gives nothing, "00~" completes the opening marker, "x"
    // gives 2D78h and the closing marker vanishes. At the end of input a lone escape becomes the
    // Escape key, while a cut sequence or a lone UTF-8 lead byte gives no key at all.
    const std::vector<split_case> cases = {
        {{"\x1b", "[", "1;5", "D"}, {0x7300}},
        {{"\x1b", "OP"}, {0x3B00}},
        {{"\xc3", "\xa9"}, {0x0082}},
        {{"\xe2\x94", "\x80"}, {0x00C4}},   // ─
        {{"ab\x1b[", "A", "c"}, {0x1E61, 0x3062, 0x4800, 0x2E63}},
        {{"\x1b[2", "00~x", "\x1b[201~"}, {0x2D78}},
        {{"\x1b"}, {0x011B}},
        {{"\x1b[1;"}, {}},
        {{"\xc3"}, {}},
    };
    for (const split_case& c : cases) {
        std::vector<uint16_t> keys;
        for (const input_event& e : decode_pieces(c.pieces)) keys.push_back(e.key);
        EXPECT_EQ(keys, c.keys) << hex(c.pieces[0]);
    }
}

TEST(KeymapTest, IncompleteTailIsLeftForTheNextRead) {
    const std::string bytes = "a\x1b[";
    std::vector<input_event> out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The count covers "a" alone. The two bytes of the unfinished sequence are not counted, and no
    // event is made for them.
    EXPECT_EQ(kit::decode_input(p, bytes.size(), false, out), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].key, 0x1E61);
}

TEST(KeymapTest, SgrMouseReports) {
    struct mouse_case {
        const char* bytes;
        int kind, button, row, col;
    };
    // A report holds button, column and row, counted from one, while the event counts from zero:
    // 11;6 becomes row 5, column 10. The final M or m tells press from release. Buttons are
    // renumbered, with right 2 becoming 1 and middle 1 becoming 2. Adding 32 marks motion, which
    // gives button -1 even with a button held, and the 16 for Ctrl is ignored. In the X10 form
    // each byte is the value plus 32, so "!" is position 1.
    const std::vector<mouse_case> cases = {
        {"\x1b[<0;11;6M", kit::detail::MOUSE_PRESS, 0, 5, 10},
        {"\x1b[<0;11;6m", kit::detail::MOUSE_RELEASE, 0, 5, 10},
        {"\x1b[<2;1;1M", kit::detail::MOUSE_PRESS, 1, 0, 0},       // right
        {"\x1b[<2;80;25m", kit::detail::MOUSE_RELEASE, 1, 24, 79},
        {"\x1b[<1;3;4M", kit::detail::MOUSE_PRESS, 2, 3, 2},       // middle
        {"\x1b[<35;80;25M", kit::detail::MOUSE_MOVE, -1, 24, 79},  // motion, no button
        {"\x1b[<32;5;7M", kit::detail::MOUSE_MOVE, -1, 6, 4},      // motion, left held
        {"\x1b[<16;2;2M", kit::detail::MOUSE_PRESS, 0, 1, 1},      // Ctrl+left
        {"\x1b[<0;200;100M", kit::detail::MOUSE_PRESS, 0, 99, 199},
        {"\x1b[M !!", kit::detail::MOUSE_PRESS, 0, 0, 0},          // X10 form
    };
    for (const mouse_case& c : cases) {
        const std::vector<input_event> out = decode_all(c.bytes);
        // This has to be fatal, since the checks below read the first event.
        ASSERT_EQ(out.size(), 1u) << hex(c.bytes);
        EXPECT_EQ(out[0].kind, input_event::MOUSE) << hex(c.bytes);
        EXPECT_EQ(out[0].mouse_kind, c.kind) << hex(c.bytes);
        EXPECT_EQ(out[0].button, c.button) << hex(c.bytes);
        EXPECT_EQ(out[0].row, c.row) << hex(c.bytes);
        EXPECT_EQ(out[0].col, c.col) << hex(c.bytes);
    }
    // Sideways wheels, the release form some terminals send after a notch, and a column 0
    // stand for nothing.
    for (const char* nothing : {"\x1b[<66;5;5M", "\x1b[<67;5;5M", "\x1b[<64;5;5m", "\x1b[<0;0;5M"})
        EXPECT_TRUE(decode_all(nothing).empty()) << hex(nothing);
}

TEST(KeymapTest, WheelNotchesAreReportsWithTheirPlace) {
    struct wheel_case {
        const char* bytes;
        int button, row, col;
    };
    // Here the button field holds the direction, 0 for up and 1 for down. Codes start at 64, and
    // modifiers are added and ignored: 68 is 64 + 4, and 81 is 64 + 16 + 1. In the X10 form "a" is
    // 97 - 32 = 65 and "+" is 43 - 32 = 11, hence row and column 10. Positions are not limited to
    // 80x25.
    const std::vector<wheel_case> cases = {
        {"\x1b[<64;5;7M", 0, 6, 4},    // up
        {"\x1b[<65;80;25M", 1, 24, 79},   // down
        {"\x1b[<68;5;7M", 0, 6, 4},    // with Shift
        {"\x1b[<81;100;40M", 1, 39, 99},   // with Ctrl, beyond 80x25
        {"\x1b[M`!!", 0, 0, 0},        // X10 form
        {"\x1b[Ma++", 1, 10, 10},
    };
    for (const wheel_case& c : cases) {
        const std::vector<input_event> out = decode_all(c.bytes);
        ASSERT_EQ(out.size(), 1u) << hex(c.bytes);
        EXPECT_EQ(out[0].kind, input_event::MOUSE) << hex(c.bytes);
        EXPECT_EQ(out[0].mouse_kind, kit::detail::MOUSE_WHEEL) << hex(c.bytes);
        EXPECT_EQ(out[0].button, c.button) << hex(c.bytes);
        EXPECT_EQ(out[0].row, c.row) << hex(c.bytes);
        EXPECT_EQ(out[0].col, c.col) << hex(c.bytes);
    }
}

TEST(KeymapTest, KeyDefinedKnowsEveryCodeTheDecoderGives) {
    // Runs each byte value alone and after an escape, so a code the decoder can produce from these
    // but key_defined does not know fails here. Mouse events are exempt, and inputs that give no
    // event pass.
    for (int c = 0; c < 0x100; ++c)
        for (const std::string& bytes : {std::string(1, char(c)), "\x1b" + std::string(1, char(c))})
            for (const input_event& e : decode_all(bytes))
                EXPECT_TRUE(e.kind != input_event::KEY || kit::key_defined(e.key)) << hex(bytes);
    for (int code : {0x011B, 0x1C0D, 0x4800, 0x7300, 0x8C00, 0x4E2B, 0x0082, 0x0001, 0x3920,
                     int{kit::KEY_NOGLYPH}})
        EXPECT_TRUE(kit::key_defined(uint16_t(code))) << std::hex << code;
    // A valid scan code is not enough, as the character has to fit it: 1E62h pairs the "a" key
    // with "b", and 3B01h gives F1 a character. 8D00h lies just past Alt+F12, 8C00h.
    for (int code : {0x0000, 0x0101, 0x1E62, 0xFF00, 0x3B01, 0x8D00, 0x540A})
        EXPECT_FALSE(kit::key_defined(uint16_t(code))) << std::hex << code;
}

TEST(KeymapTest, MouseReportsBetweenKeys) {
    // The "y" directly follows the report's final M, so a decoder that took one byte too many
    // would lose that key. Events must also keep the order of the bytes.
    const std::vector<input_event> out = decode_all("x\x1b[<0;3;2My");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].key, 0x2D78);
    EXPECT_EQ(out[1].kind, input_event::MOUSE);
    EXPECT_EQ(out[2].key, 0x1579);
}

}  // namespace
