// The pass into another file and from stream to stream: each call made to fail in turn leaves
// the file and the output as they were, a source changed meanwhile gives no output, and a
// stream gives the bytes and the final key state of the pass in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "cipher/fileio.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

constexpr size_t BLOCK = 64 << 10;   // the pass's block; the sizes below straddle it

struct CipherTo : scratch_here {
    bool exists(const char* name) const { return access(path(name).c_str(), F_OK) == 0; }
};

TEST_F(CipherTo, EveryCallFailingLeavesTheFileAndTheOutputAsTheyWere) {
    for (bool replace : {false, true}) {
        for (size_t size : {size_t{0}, size_t{1}, BLOCK + 1}) {
            const std::string plain = pattern(size, uint32_t(size) + 3);
            const std::string ciphered = model_cipher(plain, "key");
            auto once = [&](const fio::fault_t& f, long* calls) {
                write_all(path("src"), plain, 0640);
                if (replace) write_all(path("out"), "old");
                else std::filesystem::remove(path("out"));
                keybuf kb("key");
                fio::arm(f);
                const int code = fcrypt_to("src", "out", replace, kb.b);
                *calls = fio::calls();
                fio::disarm();
                return code;
            };
            long calls = 0;
            ASSERT_EQ(once({}, &calls), FC_OK);
            ASSERT_EQ(read_all(path("out")), ciphered);
            for (long n = 1; n <= calls; ++n) {
                SCOPED_TRACE((replace ? "replacing, " : "") + std::to_string(size) + " bytes, call " +
                             std::to_string(n) + " of " + std::to_string(calls));
                long ignored = 0;
                const int code = once({.at = n, .err = EIO}, &ignored);
                EXPECT_NE(code, FC_OK);
                EXPECT_EQ(read_all(path("src")), plain);
                if (n == calls) {   // the directory's flush, after the rename
                    EXPECT_EQ(code, FC_UNSURE);
                    EXPECT_EQ(read_all(path("out")), ciphered);
                } else if (replace) {
                    EXPECT_EQ(read_all(path("out")), "old");
                } else {
                    EXPECT_FALSE(exists("out"));
                }
                EXPECT_TRUE(temps_in(dir).empty());
            }
        }
    }
}

TEST_F(CipherTo, SourceChangedWhileCopiedGivesNoOutput) {
    const std::string plain = pattern(4 * BLOCK, 9);
    write_all(path("src"), plain);
    keybuf kb("key");
    bool appended = false;
    const int code = fcrypt_to("src", "out", false, kb.b, [&](uint64_t, uint64_t) {
        if (!appended) write_all(path("src"), plain + "more");
        appended = true;
    });
    EXPECT_EQ(code, FC_CHANGED);
    EXPECT_FALSE(exists("out"));
    EXPECT_TRUE(temps_in(dir).empty());
}

TEST_F(CipherTo, OutputThatAppearedMeanwhileIsKept) {
    write_all(path("src"), pattern(4 * BLOCK, 5));
    keybuf kb("key");
    bool made = false;
    const int code = fcrypt_to("src", "out", false, kb.b, [&](uint64_t, uint64_t) {
        if (!made) write_all(path("out"), "another program's");
        made = true;
    });
    EXPECT_EQ(code, FC_EXISTS);
    EXPECT_EQ(read_all(path("out")), "another program's");
    EXPECT_TRUE(temps_in(dir).empty());
}

// A file put at the name after the last look at it, right before the copy takes the name:
// the kernel's own refusal in the same step keeps it.
TEST_F(CipherTo, OutputPutThereRightBeforeTheRenameIsKept) {
    write_all(path("src"), pattern(4 * BLOCK, 6));
    keybuf kb("key");
    fio::arm({.op = fio::OP_RENAME, .at = 1, .before = [&] { write_all(path("out"), "another program's"); }});
    const int code = fcrypt_to("src", "out", false, kb.b, {});
    fio::disarm();
    EXPECT_EQ(code, FC_EXISTS);
    EXPECT_TRUE(read_all(path("out")) == "another program's") << "the other program's file was replaced";
    EXPECT_TRUE(temps_in(dir).empty());
}

// A FIFO or a socket at the output's name: renamed over, it would become a plain file, and
// the program reading the FIFO would never see a byte. Refused with or without replace,
// whether it stood there from the start or was put there while the copy was written.
TEST_F(CipherTo, OutputThatIsAFifoOrASocketIsNeverReplaced) {
    const std::string plain = pattern(3 * BLOCK, 13);
    write_all(path("src"), plain);
    const auto make_socket = [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path("out").c_str());
        const bool made = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) close(fd);
        return made;
    };
    const std::pair<const char*, std::function<bool()>> kinds[] = {
        {"a FIFO", [&] { return mkfifo(path("out").c_str(), 0600) == 0; }},
        {"a socket", make_socket},
    };
    for (const auto& [what, make] : kinds) {
        for (bool replace : {false, true}) {
            for (bool meanwhile : {false, true}) {
                SCOPED_TRACE(std::string(what) + (replace ? ", replacing" : "") +
                             (meanwhile ? ", put there meanwhile" : ""));
                std::filesystem::remove(path("out"));
                if (meanwhile && replace) write_all(path("out"), "old");
                if (!meanwhile) {
                    ASSERT_TRUE(make());
                }
                keybuf kb("key");
                bool made = false;
                const int code = fcrypt_to("src", "out", replace, kb.b, [&](uint64_t, uint64_t) {
                    if (!meanwhile || made) return;
                    std::filesystem::remove(path("out"));
                    made = make();
                });
                EXPECT_TRUE(!meanwhile || made);
                EXPECT_EQ(code, FC_NOTREGULAR);
                EXPECT_TRUE(fcrypt_to_output_failed());
                struct stat st {};
                ASSERT_EQ(lstat(path("out").c_str(), &st), 0);
                EXPECT_TRUE(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) << std::oct << st.st_mode;
                EXPECT_EQ(read_all(path("src")), plain);
                EXPECT_TRUE(temps_in(dir).empty());
                if (!meanwhile) {
                    EXPECT_EQ(fcrypt_to_check("src", "out", replace), FC_NOTREGULAR);
                }
            }
        }
    }
}

TEST_F(CipherTo, StreamGivesThePassesBytesAndKeyState) {
    const std::string plain = pattern(3 * BLOCK + 7, 11);
    write_all(path("in"), plain);
    keybuf in_place("abc"), streamed("abc");
    std::string state;
    const std::string want = model_cipher(plain, "abc", &state);
    const int in = open(path("in").c_str(), O_RDONLY), out = open(path("out").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(fcrypt_stream(in, out, streamed.b), FC_OK);
    close(in);
    close(out);
    EXPECT_EQ(read_all(path("out")), want);
    EXPECT_EQ(std::string(streamed.b, state.size()), state);
}

}  // namespace
