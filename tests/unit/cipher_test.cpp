// The file cipher: keystreams worked out by hand, the fast keystream against the byte-by-byte
// schedule, round trips, the key buffer, and what may and may not be ciphered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/keystream.h"
#include "tests/support/memory_backend.h"
#include "platform/signals.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;
using bytes = std::vector<uint8_t>;

// Built from iterators, not from a C string, so zero bytes survive: the empty key's expected
// stream starts with 00.
std::string str(const bytes& b) { return std::string(b.begin(), b.end()); }

// ---------------------------------------------------------------- known answers

// Each worked out by hand from the schedule's steps (sums mod 256, a zero sum becomes 1).
struct full_case {
    // The stream's length also sets how many steps are run, so final_state is the key after
    // exactly that many bytes. For the empty key it is one byte, because the schedule then works
    // on a single zero.
    const char* what;
    bytes key, stream, final_state;
};

// Streams run past one key cycle, so the evolved key is tested as well as the given one. The empty
// key shows why a zero sum must become 1: 0 + 0 would stay 0 and the stream would be all zeros,
// whereas 1 goes on to 02, 04 and so forth until 80 + 80 wraps to 0 and restarts at 1.
const full_case FULL_CASES[] = {
    // a=1 b=2 c=3: a, b^a1, c^2a1, a1, b1^a2, c1^2a2 with a1=3 b1=5 c1=6 a2=8 b2=11 c2=14.
    {"worked example 01 02 03", {0x01, 0x02, 0x03}, {0x01, 0x01, 0x05, 0x03, 0x0D, 0x16}, {0x08, 0x0B, 0x0E}},
    // a=80 b=FF c=7F: a1=7F b1=7E c1=FE a2=FD b2=7C c2=FB.
    {"bytes 80h to FFh", {0x80, 0xFF, 0x7F}, {0x80, 0x80, 0x81, 0x7F, 0x83, 0x04}, {0xFD, 0x7C, 0xFB}},
    // 01+FF = 0 becomes 1, then FF+1 = 0 becomes 1: K = (1,1), (2,3), (5,8).
    {"zero sums become one", {0x01, 0xFF}, {0x01, 0xFE, 0x01, 0x03, 0x02, 0x06}, {0x05, 0x08}},
    {"empty key", {},
     {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01},
     {0x02}},
    {"one byte doubles", {0x03}, {0x03, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0x80, 0x01, 0x02, 0x04, 0x08}, {0x10}},
    {"one byte 80h", {0x80}, {0x80, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x01}, {0x02}},
};

// 76-byte keys, checked at chosen positions: all 01 gives K0 = 2 after the first step, so
// byte i < 75 is 1 ^ 2i and byte 75 is 1 ^ 150; all FF gives K0 = FE, byte i is FF ^ FEh*i.
struct sparse_case {
    const char* what;
    // The one value that all 76 key bytes hold.
    uint8_t fill;
    // Positions in the stream with the byte expected there; the positions not listed go unchecked,
    // though the final state still depends on all 78 steps.
    std::vector<std::pair<size_t, uint8_t>> at;
    bytes final_state;   // after 78 bytes
};

// The first cycle makes bytes 0 to 74 1 + 1 = 2. Byte 75 wraps round to byte 0, which is already
// 2, hence 1 + 2 = 3. Steps 77 and 78 then double bytes 0 and 1 to 4.
bytes long_final_ones() {
    bytes k(76, 0x02);
    k[0] = 0x04, k[1] = 0x04, k[75] = 0x03;
    return k;
}

// The same 78 steps as for the ones, with sums mod 256: the last byte again adds the already
// updated byte 0, so it ends one lower than its neighbours.
bytes long_final_ff() {
    bytes k(76, 0xFE);          // FF + FF
    k[0] = 0xFC, k[1] = 0xFC;   // FE + FE, twice over in the second cycle
    k[75] = 0xFD;               // FF + FE
    return k;
}

// Positions 63 and 64 stand on either side of the point where 2i reaches 80h: 1 ^ 7Eh is 7F and 1
// ^ 80h is 81. Positions 76 and 77 open the second cycle, where the multiplier is the new byte 0:
// at 77 it is 4, and 2 ^ 4 gives 06.
const sparse_case SPARSE_CASES[] = {
    {"76 bytes of 01",
     0x01,
     {{0, 0x01}, {1, 0x03}, {2, 0x05}, {63, 0x7F}, {64, 0x81}, {74, 0x95}, {75, 0x97}, {76, 0x02}, {77, 0x06}},
     long_final_ones()},
    {"76 bytes of FF", 0xFF, {{0, 0xFF}, {1, 0x01}, {2, 0x03}, {75, 0x95}, {76, 0xFE}, {77, 0x02}}, long_final_ff()},
};

// Each list is repeated until the stream is long enough, so {2, 5} cuts at 2, 7, 9, 14 and so on,
// at shifting places in the key. The last size exceeds every stream asked for with these lists,
// which makes it a single call. A list holding only zeros would never finish.
const std::vector<std::vector<size_t>> PIECES = {{1}, {2, 5}, {3, 1, 7}, {64}, {1 << 16}};

// Where the stream is cut may change neither its bytes nor the key state left behind, so every
// piecing is held to the same hand-made answer.
TEST(CipherKnownAnswer, FullStreamsInAnyPieces) {
    for (const full_case& c : FULL_CASES)
        for (const auto& pieces : PIECES) {
            SCOPED_TRACE(c.what);
            std::string state;
            EXPECT_EQ(stream_in_pieces(str(c.key), c.stream.size(), pieces, &state), str(c.stream));
            EXPECT_EQ(state, str(c.final_state));
        }
}

TEST(CipherKnownAnswer, LongKeysAtChosenPositions) {
    for (const sparse_case& c : SPARSE_CASES)
        for (const auto& pieces : PIECES) {
            SCOPED_TRACE(c.what);
            std::string state;
            // 78 bytes are one full cycle of the 76-byte key and two steps of the next, the point
            // for which the final states above were worked out.
            const std::string s = stream_in_pieces(std::string(76, char(c.fill)), 78, pieces, &state);
            for (auto [pos, value] : c.at) EXPECT_EQ(uint8_t(s[pos]), value) << "byte " << pos;
            EXPECT_EQ(state, str(c.final_state));
        }
}

// With a single key byte the index stays 0, so the product term vanishes and the stream is the key
// byte itself, doubled at each step. Key 0 is left out because a zero byte would end the C string
// given to ks_start.
TEST(CipherKnownAnswer, OneByteKeysReachThePeriodOfEight) {
    // Every one-byte key reaches 1 within eight doublings and then repeats 01 02 04 ... 80.
    for (int k = 1; k < 256; ++k) {
        const std::string s = stream_in_pieces(std::string(1, char(k)), 64, {5});
        // An odd key needs the full eight doublings: 03 06 0C 18 30 60 C0 80, then 01 at byte 8.
        // From there the period holds for every key, so the first byte that can be compared with
        // the one eight before it is byte 16.
        for (size_t p = 16; p < 64; ++p) EXPECT_EQ(s[p], s[p - 8]) << "key " << k << " byte " << p;
        EXPECT_EQ(uint8_t(s[0]), k);
    }
}

// ---------------------------------------------------------------- against the model

TEST(CipherModel, EveryKeyLengthAndPiecing) {
    // A fixed seed, and a generator whose output the C++ standard defines, give the same keys and
    // lengths on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Length 0 is the empty key with its one-byte state. At 3000 bytes or more even the longest
    // key goes through at least 30 cycles.
    for (int n = 0; n <= 100; ++n) {
        std::string key(size_t(n), '\0');
        for (char& c : key) c = char(1 + rng() % 255);   // no zero inside a key string
        const size_t len = 3000 + rng() % 500;
        std::string expect_state;
        model_t m = model_start(key);
        const std::string expect = model_stream(m, len);
        // model_stream evolves m.K in place, so the state has to be copied after the stream is
        // made; before it, this would be the untouched key.
        expect_state.assign(m.K.begin(), m.K.end());
        for (const auto& pieces : PIECES) {
            SCOPED_TRACE("key length " + std::to_string(n));
            std::string state;
            ASSERT_EQ(stream_in_pieces(key, len, pieces, &state), expect);
            EXPECT_EQ(state, expect_state);
        }
    }
}

// The stream applied to a pass, inline and by the worker, across its slots, stopping anywhere.
TEST(CipherModel, AppliedInlineAndAhead) {
    std::mt19937 rng(11);
    // The expected size is only what ks_begin is told and is varied independently of the bytes
    // really applied. So a pass announced as 0 may run over nine slots, and one announced as
    // KS_AHEAD_MIN may end without a single byte, after which ks_finish must still give the right
    // key state.
    for (const std::string& key : {std::string(), std::string("k"), std::string("two"), std::string(76, '\xA5')})
        for (uint64_t expected : {uint64_t(0), KS_AHEAD_MIN})
            for (size_t len : {size_t(0), KS_SLOT - 1, KS_SLOT, 4 * KS_SLOT + 1, 9 * KS_SLOT + 777})
                expect_applied_as_model(key, len, expected, rng, 100000);
}

// ---------------------------------------------------------------- whole files

using CipherFile = scratch;

// Ciphering is an XOR with the stream, so a file of zeros turns into the stream itself and can be
// compared with the hand-made answers directly.
TEST_F(CipherFile, KnownAnswerOnDisk) {
    for (const full_case& c : FULL_CASES) {
        SCOPED_TRACE(c.what);
        const std::string f = path("zeros.bin");
        write_all(f, std::string(c.stream.size(), '\0'));
        keybuf kb(str(c.key));
        ASSERT_EQ(fcrypt(f.c_str(), kb.b), FC_OK);
        EXPECT_EQ(read_all(f), str(c.stream));
        EXPECT_EQ(kb.state(c.key.size()), str(c.final_state));
        EXPECT_TRUE(temps_in(dir).empty());
    }
}

TEST_F(CipherFile, RoundTripAcrossBlocksAndSlots) {
    // The keys cover no byte, one, two, 76, and bytes with the high bit set, which would go wrong
    // if a plain char were sign-extended in the sums.
    const std::string keys[] = {"", "x", "ab", std::string(76, 'k'), "\x80\xFF pass"};
    // Sizes lie on and beside the edges where the work changes: the 76-byte key cycle, the 64 KiB
    // block and KS_AHEAD_MIN. The last one ends partway into a slot.
    const size_t sizes[] = {0, 1, 75, 76, 77, (64 << 10) - 1, 64 << 10, (64 << 10) + 1,
                            KS_AHEAD_MIN, KS_AHEAD_MIN + 1, 5 * KS_SLOT + 17};
    const std::string f = path("data.bin");
    for (const std::string& key : keys)
        for (size_t size : sizes) {
            SCOPED_TRACE("key length " + std::to_string(key.size()) + ", " + std::to_string(size) + " bytes");
            const std::string plain = pattern(size, uint32_t(size + key.size()));
            write_all(f, plain);
            std::string state;
            const std::string expect = model_cipher(plain, key, &state);
            keybuf first(key);
            ASSERT_EQ(fcrypt(f.c_str(), first.b), FC_OK);
            ASSERT_EQ(read_all(f), expect);
            EXPECT_EQ(first.state(key.size()), state);
            // XOR with the same stream undoes itself, but only from the same starting key. The
            // first buffer now holds the evolved state, so the second pass needs a new one made
            // from the password.
            keybuf again(key);
            ASSERT_EQ(fcrypt(f.c_str(), again.b), FC_OK);
            ASSERT_EQ(read_all(f), plain);
            EXPECT_TRUE(temps_in(dir).empty());
        }
}

// The format gives no means to tell a wrong password from a right one: the second pass succeeds
// and the length is kept, and only the content shows the difference.
TEST_F(CipherFile, WrongPasswordGivesOtherBytesAndNoError) {
    const std::string f = path("letter.txt");
    const std::string plain = pattern(5000, 3);
    write_all(f, plain);
    keybuf right("secret");
    ASSERT_EQ(fcrypt(f.c_str(), right.b), FC_OK);
    keybuf wrong("secreT");
    ASSERT_EQ(fcrypt(f.c_str(), wrong.b), FC_OK);
    const std::string got = read_all(f);
    ASSERT_EQ(got.size(), plain.size());
    EXPECT_NE(got, plain);
    // The evolved buffer is no password: using it again does not restore the file either.
    keybuf evolved("secret");
    keybuf junk("secret");
    write_all(f, plain);
    ASSERT_EQ(fcrypt(f.c_str(), evolved.b), FC_OK);
    // The whole buffer is copied, so the second pass starts exactly where the first one left the
    // key. That applies the continuation of the stream, not the same stream again, and the two do
    // not cancel out.
    std::memcpy(junk.b, evolved.b, sizeof junk.b);
    ASSERT_EQ(fcrypt(f.c_str(), junk.b), FC_OK);
    EXPECT_NE(read_all(f), plain);
}

// No byte is ciphered, so the key takes no step and must come back as the password it was, yet the
// file still goes through the whole replacement.
TEST_F(CipherFile, EmptyFileKeepsTheKeyAndIsReplaced) {
    const std::string f = path("empty");
    for (const std::string key : {"", "abc"}) {
        write_all(f, "", 0640);
        struct stat before {};
        ASSERT_EQ(stat(f.c_str(), &before), 0);
        keybuf kb(key);
        ASSERT_EQ(fcrypt(f.c_str(), kb.b), FC_OK);
        EXPECT_EQ(std::string(kb.b), key);
        EXPECT_EQ(read_all(f), "");
        struct stat after {};
        ASSERT_EQ(stat(f.c_str(), &after), 0);
        // The old file still exists when the new one is created, so the two inode numbers cannot
        // coincide by reuse.
        EXPECT_NE(after.st_ino, before.st_ino);   // a new file took the name
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_TRUE(temps_in(dir).empty());
    }
}

// The state goes where the empty string had its terminator. The buffer then reads as a one-byte
// key, so it must be cleared before it can stand for the empty password again.
TEST_F(CipherFile, EmptyKeyLeavesItsStateInTheFirstByte) {
    const std::string f = path("a");
    write_all(f, "hello");
    keybuf kb("");
    ASSERT_EQ(fcrypt(f.c_str(), kb.b), FC_OK);
    EXPECT_EQ(uint8_t(kb.b[0]), 0x10);   // 00, 01, 02, 04, 08 used; 10 next
    EXPECT_EQ(read_all(f)[0], 'h');      // the first keystream byte is 0
}

// ---------------------------------------------------------------- what may be ciphered

struct kind_case {
    const char* what;
    int code;
};

TEST_F(CipherFile, NotRegularFilesAreRefusedUntouched) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    path("sock").copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    std::vector<std::pair<std::string, int>> cases = {
        {path("missing"), FC_MISSING}, {path("sub"), FC_NOSOURCE},  {path("fifo"), FC_NOSOURCE},
        {path("sock"), FC_NOSOURCE},   {path("dangling"), FC_MISSING},
        {"", FC_MISSING},              {path("sub/"), FC_NOSOURCE}, {path("fifo/x"), FC_MISSING},
    };
    // Device nodes of the test's own, never the machine's: the null device's and a loop
    // device's numbers, where root may make them (a FIFO and a socket stand for them otherwise).
    if (geteuid() == 0) {
        ASSERT_EQ(mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod(path("block").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
        cases.push_back({path("null"), FC_NOSOURCE});
        cases.push_back({path("block"), FC_NOSOURCE});
    }
    for (const auto& [p, code] : cases) {
        SCOPED_TRACE(p);
        keybuf kb("key");
        EXPECT_EQ(fcrypt(p.c_str(), kb.b), code);
        EXPECT_STREQ(kb.b, "key");
        EXPECT_TRUE(temps_in(dir).empty());
    }
    close(sock);
    struct stat st {};
    ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (geteuid() == 0) {
        ASSERT_EQ(lstat(path("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        ASSERT_EQ(lstat(path("block").c_str(), &st), 0);
        EXPECT_TRUE(S_ISBLK(st.st_mode));
    }
}

TEST_F(CipherFile, SymlinkStaysALinkAndItsTargetIsCiphered) {
    ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("links").c_str(), 0755), 0);
    const std::string target = path("real/data");
    const std::string plain = pattern(200000, 5);
    write_all(target, plain, 0600);
    ASSERT_EQ(symlink("../real/data", path("links/l1").c_str()), 0);
    ASSERT_EQ(symlink("l1", path("links/l2").c_str()), 0);   // a link to a link
    // Collected with |= because the callback runs after each block, four times for 200000 bytes,
    // and seeing the copy in one of them is enough.
    bool copy_beside_target = false, copy_beside_link = false;
    keybuf kb("pw");
    // The copy has to be made in the target's directory, not the link's: the two may lie on
    // different file systems, and a rename cannot cross from one to another.
    ASSERT_EQ(fcrypt(path("links/l2").c_str(), kb.b,
                     [&](uint64_t, uint64_t) {
                         copy_beside_target |= open_unnamed_in(path("real"));
                         copy_beside_link |= open_unnamed_in(path("links")) || !temps_in(path("links")).empty();
                     }),
              FC_OK);
    EXPECT_TRUE(copy_beside_target);
    EXPECT_FALSE(copy_beside_link);
    EXPECT_EQ(read_all(target), model_cipher(plain, "pw"));
    for (const char* l : {"links/l1", "links/l2"}) {
        struct stat st {};
        // stat would follow the link and report the target; lstat shows whether the name itself is
        // still a link.
        ASSERT_EQ(lstat(path(l).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << l;
    }
    // readlink adds no terminator, so the zeroed buffer and the size less one supply it.
    char buf[64] = {};
    ASSERT_GT(readlink(path("links/l1").c_str(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "../real/data");
    EXPECT_TRUE(temps_in(path("real")).empty());
}

// A name in an open directory: that directory's file is ciphered even after its path has
// come to lead elsewhere; a link standing at the name, or a name of more than one component,
// is refused and nothing is touched.
TEST_F(CipherFile, NameInAnOpenDirectoryIsTakenAsItIs) {
    for (const char* d : {"sub", "outside"}) ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
    const std::string plain = pattern(5000, 9), other = pattern(5000, 10);
    write_all(path("sub/f"), plain);
    write_all(path("outside/f"), other);
    ASSERT_EQ(symlink("../outside/f", path("sub/link").c_str()), 0);
    // The descriptor stays with the directory itself. After the rename below it refers to what is
    // now called real, while the path sub leads to outside; a pass that went by path would cipher
    // outside/f.
    const int held = open(path("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(rename(path("sub").c_str(), path("real").c_str()), 0);
    ASSERT_EQ(symlink("outside", path("sub").c_str()), 0);

    keybuf kb("pw");
    EXPECT_EQ(fcrypt_at(held, "f", kb.b), FC_OK);
    EXPECT_EQ(read_all(path("real/f")), model_cipher(plain, "pw"));
    for (const char* name : {"link", "../outside/f", "sub/f", "..", ".", ""}) {
        SCOPED_TRACE(name);
        keybuf again("pw");
        EXPECT_EQ(fcrypt_check_at(held, name), FC_NOSOURCE);
        EXPECT_EQ(fcrypt_at(held, name, again.b), FC_NOSOURCE);
    }
    close(held);
    // Unchanged content here rules out both mistakes at once: following the link named link, and
    // looking sub up again by its path.
    EXPECT_EQ(read_all(path("outside/f")), other);
    EXPECT_TRUE(temps_in(path("real")).empty());
}

// Each of these modes lacks the owner's write bit. The refusal has to come from the mode itself,
// as root could open the file for writing whatever the bits say.
TEST_F(CipherFile, ReadOnlyIsRefusedBeforeAnythingIsWritten) {
    const std::string f = path("ro");
    const std::string plain = pattern(1000, 9);
    for (mode_t mode : {0444, 0400, 0000, 0500}) {
        // The trace prints the mode in decimal: 0444 appears as 292.
        SCOPED_TRACE(mode);
        write_all(f, plain, mode);
        keybuf kb("key");
        EXPECT_EQ(fcrypt(f.c_str(), kb.b), FC_READONLY);
        EXPECT_EQ(read_all(f), plain);
        EXPECT_STREQ(kb.b, "key");
        EXPECT_TRUE(temps_in(dir).empty());
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        ::chmod(f.c_str(), 0644);
    }
}

// Replacing one name with a new file would part the pair, one name leading to the ciphered bytes
// and the other still to the plain ones. So either name must be refused, and the link count must
// stay at 2.
TEST_F(CipherFile, SecondHardLinkIsRefused) {
    const std::string f = path("one"), g = path("two");
    const std::string plain = pattern(3000, 4);
    write_all(f, plain);
    ASSERT_EQ(link(f.c_str(), g.c_str()), 0);
    for (const std::string& p : {f, g}) {
        keybuf kb("key");
        EXPECT_EQ(fcrypt(p.c_str(), kb.b), FC_LINKED);
        EXPECT_STREQ(kb.b, "key");
    }
    EXPECT_EQ(read_all(f), plain);
    EXPECT_EQ(read_all(g), plain);
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_TRUE(temps_in(dir).empty());
}

TEST_F(CipherFile, PermissionsAndOwnerAreKept) {
    const std::string f = path("private");
    for (mode_t mode : {0640, 0600, 0755, 0602, 02750}) {
        SCOPED_TRACE(mode);
        write_all(f, "some bytes", mode);
        // Only root may give a file to another user, so without root the test covers the mode
        // alone.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(f.c_str(), 1234, 5678), 0);
        }
        ::chmod(f.c_str(), mode);   // chown may clear the set-group bit
        // The copy, unnamed while it is written, is seen through the pass's descriptor of it.
        std::vector<mode_t> seen_while_written;
        keybuf kb("key");
        ASSERT_EQ(fcrypt(f.c_str(), kb.b,
                         [&](uint64_t, uint64_t) {
                             struct stat t {};
                             const std::string copy = open_unnamed_in_fd(dir);
                             if (!copy.empty() && stat(copy.c_str(), &t) == 0) seen_while_written.push_back(t.st_mode);
                         }),
                  FC_OK);
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        // Ten bytes fit in one block, so progress is reported exactly once and exactly one mode is
        // recorded.
        ASSERT_EQ(seen_while_written.size(), 1u) << "the copy was not seen while it was written";
        // The mask picks the group's and others' bits. They must be off even when the final mode
        // grants them, as 0755 does, or others could open the half-written copy.
        EXPECT_EQ(seen_while_written[0] & 0077, 0u);   // private while it was written
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 5678u);
        }
    }
}

TEST_F(CipherFile, ProgressAfterEachBlockUpToTheTotal) {
    const std::string f = path("p");
    // 196613 bytes: the reports must be 65536, 131072, 196608 and, for the short last block,
    // 196613.
    const size_t size = 3 * (64 << 10) + 5;
    write_all(f, pattern(size, 1));
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    keybuf kb("key");
    ASSERT_EQ(fcrypt(f.c_str(), kb.b, [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); }), FC_OK);
    ASSERT_EQ(seen.size(), 4u);
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].second, size);
        EXPECT_EQ(seen[k].first, std::min<uint64_t>((k + 1) * (64 << 10), size));
    }
}

// In a child process, so that the handlers and their pipe stay out of this one.
TEST_F(CipherFile, RealSignalInMidPassLeavesTheFileWhole) {
    const std::string f = path("big");
    const std::string plain = pattern(3 << 20, 8);
    write_all(f, plain);
    const pid_t pid = fork();
    if (pid == 0) {
        // The parent waits for the child without a time limit, so the child sets itself an alarm.
        alarm(20);
        kit::catch_signals();
        keybuf kb("key");
        int calls = 0;
        const int code = fcrypt(
            f.c_str(), kb.b, [&](uint64_t, uint64_t) {
                // Raised after the second of 48 blocks. A count still at 2 when the pass returns
                // shows that it stopped before finishing another block.
                if (++calls == 2) raise(SIGINT);
            },
            kit::interrupted);
        const bool untouched_key = std::strcmp(kb.b, "key") == 0;
        // _exit ends the child at once, without the fixture's TearDown, which would delete the
        // directory the parent is about to inspect.
        _exit(code == FC_INTERRUPTED && kit::interrupt_signal() == SIGINT && calls == 2 && untouched_key ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_all(f), plain);
    EXPECT_TRUE(temps_in(dir).empty());
}

// The old file leaves the directory at the rename but stays open, its blocks not yet freed,
// until the caller lets it go; a pass that fails holds nothing.
TEST_F(CipherFile, TheReplacedFileIsFreedWhenReleased) {
    const std::string f = path("old");
    write_all(f, pattern(200000, 3));
    struct stat was {};
    ASSERT_EQ(stat(f.c_str(), &was), 0);
    // Looks through this process's descriptors for the file as it was before the pass. stat goes
    // through each entry to the open file, so it finds one that no longer has a name. The device
    // is compared too, because inode numbers are unique only within one file system.
    const auto held = [&] {
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat st {};
            if (stat(e.path().c_str(), &st) == 0 && st.st_ino == was.st_ino && st.st_dev == was.st_dev) return true;
        }
        return false;
    };
    keybuf kb("key");
    ASSERT_EQ(fcrypt(f.c_str(), kb.b), FC_OK);
    EXPECT_TRUE(held());
    fcrypt_release();
    // The wait has to come before the check: only after it may the descriptor be expected to be
    // gone.
    fcrypt_release_wait();
    EXPECT_FALSE(held());
    fcrypt_release();   // nothing held: nothing to do
    fcrypt_release_wait();
    ASSERT_EQ(chmod(f.c_str(), 0444), 0);
    keybuf again("key");
    EXPECT_EQ(fcrypt(f.c_str(), again.b), FC_READONLY);
    EXPECT_FALSE(held());
}

// ---------------------------------------------------------------- names and reasons

TEST(CipherNames, RandfileGivesEightDigitsDotThree) {
    kit::mem::reset();
    std::set<std::string> names;
    for (int k = 0; k < 2000; ++k) {
        // Each call reuses the same storage, so the name is copied into the set before the next
        // call overwrites it.
        const char* name = randfile();
        ASSERT_EQ(std::strlen(name), 12u);
        for (int i = 0; i < 12; ++i) {
            if (i == 8) EXPECT_EQ(name[i], '.');
            else EXPECT_TRUE(name[i] >= '0' && name[i] <= '9') << name;
        }
        names.insert(name);
    }
    // The clock stands still here: only the call counter tells the seeds apart.
    EXPECT_GT(names.size(), 1900u);
    // The name lives in randfile's own storage, which the caller never frees: it reads the
    // same until the next call, whatever is allocated and freed meanwhile.
    const char* held = randfile();
    const std::string was = held;
    // Strings this long do not fit inside std::string itself, so each one really allocates. They
    // go into the set only after its size was checked.
    for (int k = 0; k < 100; ++k) names.insert(std::string(64, char('a' + k % 26)) + std::to_string(k));
    EXPECT_EQ(std::string(held), was);
}

TEST(CipherNames, EveryCodeHasItsOwnReason) {
    const int codes[] = {FC_OK,       FC_NOSOURCE, FC_NOTEMP,  FC_READONLY, FC_READERR,     FC_WRITEERR, FC_NOSPACE,
                         FC_SYNCERR,  FC_LINKED,   FC_INTERRUPTED, FC_UNSURE, FC_CHANGED,  FC_OWNER,    FC_GROUP,
                         FC_XATTR,    FC_FSIZE,    FC_ACCESS,  FC_NAMELONG, FC_MISSING, FC_WRITERS,
                         FC_FLAGS,    FC_LEFTOVER, FC_OLDLEFT, FC_EXISTS,  FC_SAMEFILE, FC_NOTREGULAR};
    std::set<std::string> reasons;
    for (int code : codes) {
        const std::string r = fcrypt_reason(code);
        EXPECT_TRUE(r[0] >= 'A' && r[0] <= 'Z') << r;
        EXPECT_LE(r.size(), 76u) << r;   // fits the error window's line
        reasons.insert(r);
    }
    EXPECT_EQ(reasons.size(), std::size(codes));
    EXPECT_EQ(std::string(fcrypt_reason(3)), "The file could not be ciphered");
    EXPECT_EQ(std::string(fcrypt_reason(-1)), "The file could not be ciphered");
    EXPECT_EQ(std::string(fcrypt_reason(FC_READONLY)), "The file is read-only or cannot be replaced - nothing was changed");
    EXPECT_EQ(std::string(fcrypt_reason(FC_NOSPACE)), "Disk full - the file was not changed");
}

}  // namespace
