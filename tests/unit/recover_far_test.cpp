// The known bytes far past the window: reached by whole key cycles and jumps within the
// keystream's period, never past the search's deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cipher/keystream.h"
#include "recover/answers.h"
#include "recover/model.h"
#include "recover/search.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

rc_fact exact(int64_t at, const std::string& b) {
    rc_fact f;
    f.at = at;
    for (unsigned char c : b) f.bytes.push_back(rc_byteset::one(c));
    return f;
}

// The keystream byte at p under key, made by the generator.
uint8_t stream_at(const std::string& key, uint64_t p) {
    keystream_t ks;
    ks_start(ks, key.c_str());
    ks_skip(ks, p);
    uint8_t out[1 + KS_SPILL];
    ks_fill(ks, out, 1);
    return out[0];
}

TEST(RecoverFar, TheBytesPastTheWindowAreWeighedAsAWalkWouldWeighThem) {
    // A plain file of zeros known at the window's end and far past it, near and far apart:
    // the right key fits them all, one that differs in its last byte does not.
    const std::string plain(300002, '\0');
    for (const std::string& key : std::vector<std::string>{"", "\x01", "k7", "abc", "Sum3r", "8charKey", "Qz8#mLp2Tx7!kR4w", std::string(76, 'w')}) {
        SCOPED_TRACE("a key of " + std::to_string(key.size()) + " bytes");
        const std::string c = model_cipher(plain, key);
        const rc_cipher view{bytes(c), c.size(), bytes(c), 0, c.size()};
        rc_model m;
        ASSERT_TRUE(rc_build_model(&m, c.size(), nullptr, false,
                                   {exact(0, std::string(24, '\0')), exact(8190, std::string(4, '\0')),
                                    exact(20000, std::string(1, '\0')), exact(299000, std::string(2, '\0')),
                                    exact(-1, std::string(1, '\0'))}));
        int64_t gain = 0;
        EXPECT_TRUE(rc_try_key(m, view, bytes(key), int(key.size()), &gain, 0));
        if (key.empty()) continue;
        std::string wrong = key;
        wrong.back() = char(wrong.back() == 'z' ? 'y' : 'z');
        EXPECT_FALSE(rc_try_key(m, view, bytes(wrong), int(wrong.size()), &gain, 0));
    }
}

// A file of size bytes, read as the recovery reads it: its first 8 KiB, whose 24 known bytes
// decide the password, and its last byte, also known.
struct far_file {
    uint64_t SIZE;
    std::string head, tail;
    rc_model m;
    far_file(const std::string& key, uint64_t size) : SIZE(size) {
        std::string plain(RC_WINDOW, '\0');
        for (size_t p = 0; p < plain.size(); ++p) plain[p] = char(p * 7 + p / 256);
        head = model_cipher(plain, key);
        tail = std::string(1, char('E' ^ stream_at(key, SIZE - 1)));
        rc_build_model(&m, SIZE, nullptr, false, {exact(0, plain.substr(0, 24)), exact(-1, "E")});
    }
    rc_cipher view() const { return {bytes(head), head.size(), bytes(tail), tail.size(), SIZE}; }
};

TEST(RecoverFar, AShortKeysFarBytesAreReachedWithinItsPeriodAtOnce) {
    // A two-byte key's state repeats within a few hundred bytes: the 64 GiB to its last byte
    // are a jump, where any walk through them would outlast the search's second.
    const far_file f("k7", uint64_t{64} << 30);
    rc_search_t s;
    s.cipher = f.view();
    s.models = {&f.m};
    s.seconds = 1;
    rc_search(s);
    EXPECT_FALSE(s.timed_out);
    const std::vector<rc_answer> got = rc_answers(s.found, s.cipher, 10);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].key, std::vector<uint8_t>({'k', '7'}));
}

TEST(RecoverFar, AWalkToTheFarBytesEndsAtTheDeadline) {
    // A sixteen-byte key's state does not repeat soon: its walk through 4 GiB (a second or
    // more) takes longer than the search may.
    // It stops at the deadline, so the key it was weighing is not found.
    const far_file f("Qz8#mLp2Tx7!kR4w", uint64_t{4} << 30);
    rc_search_t s;
    s.cipher = f.view();
    s.models = {&f.m};
    s.seconds = 0.2;
    rc_search(s);
    EXPECT_TRUE(s.timed_out);
    for (const rc_found& x : s.found) EXPECT_NE(std::string(x.key.begin(), x.key.end()), "Qz8#mLp2Tx7!kR4w");

    // And the walk itself stops at once where the deadline has passed.
    rc_weigh_t t;
    ASSERT_TRUE(rc_weigh_window(f.m, s.cipher, bytes(std::string("Qz8#mLp2Tx7!kR4w")), 16, &t));
    EXPECT_FALSE(rc_weigh_far(f.m, s.cipher, &t, std::chrono::steady_clock::now()));
    EXPECT_TRUE(t.cut);
    EXPECT_LT(t.p, uint64_t{1} << 30);
}

}  // namespace
