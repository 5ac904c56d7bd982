// The process that clears up after a killed pass, stopped for real (SIGSTOP) during a run over
// many files: the run does not wait for it for good, and a signal still ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cipher/fcrypt.h"
#include "tests/e2e/batch_run.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/volumes.h"
#include "tests/support/require.h"
#include "tests/unit/cipher_support.h"

namespace {

using namespace cipher_test;

// Many more files than the sentry's socket holds notes for (about 90 passes' worth): past
// them a stopped sentry is felt, however far the run got before it was stopped. Fewer on
// FAT through FUSE, where each pass takes longer.
constexpr int FILES = 1000;
constexpr int FAT_FILES = 300;

std::string name_of(int i) { return "F" + std::to_string(1000 + i) + ".TXT"; }
std::string plain_of(int i) { return pattern(200 + size_t(i), uint32_t(i)); }

// Whether the program sits in a call that waits on its sentry (sending a note, or polling
// its socket), rather than working.
bool waits_on_sentry(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    in >> call;
    return call == SYS_sendmsg || call == SYS_poll || call == SYS_ppoll;
}

struct StoppedSentry : scratch {
    std::string tree;
    int files = FILES;
    pid_t sentry = -1;
    std::unique_ptr<e2e::volume> vol;

    void fill(const std::string& root) {
        tree = root + "/TREE";
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        for (int i = 0; i < files; ++i) write_all(tree + "/" + name_of(i), plain_of(i));
    }
    // `sealix -r` over the tree, its sentry stopped while most files are still to come: the
    // run is held at its first bytes written (a busy machine could otherwise let it end before
    // the sentry is found), the sentry stopped, and the run let go.
    std::unique_ptr<e2e::batch_run> start_stopped() {
        auto run = std::make_unique<e2e::batch_run>(std::vector<std::string>{tree}, path("errors"), "--recursive");
        const bool held = run->stop_at(1);
        for (long end = e2e::now_us() + 20000000L; sentry < 0 && e2e::now_us() < end;) sentry = e2e::sentry_of(run->pid);
        if (sentry > 0) {
            kill(sentry, SIGSTOP);
            e2e::wait_stopped(sentry);
        }
        if (held) {
            setpriority(PRIO_PROCESS, id_t(run->pid), 0);   // held at the least priority, let go at the usual
            kill(run->pid, SIGCONT);
        }
        return run;
    }
    void TearDown() override {
        if (sentry > 0 && e2e::state_of(sentry) == 'T') kill(sentry, SIGKILL);   // left stopped by a failure
        vol.reset();
        scratch::TearDown();
    }
    // Each file plain or ciphered whole, nothing beside them: how many are ciphered.
    int ciphered_whole() {
        int ciphered = 0;
        for (int i = 0; i < files; ++i) {
            const std::string now = read_all(tree + "/" + name_of(i));
            const bool c = now == model_cipher(plain_of(i), "pw");
            EXPECT_TRUE(c || now == plain_of(i)) << name_of(i) << " is neither plain nor ciphered whole";
            ciphered += c;
        }
        EXPECT_EQ(e2e::names_in(tree).size(), size_t(files)) << "a copy left beside the files";
        return ciphered;
    }
    // The run ended by itself, and its stopped sentry with it.
    int ended(e2e::batch_run& run) {
        const int status = run.wait_within(60000);
        EXPECT_NE(status, -1) << "the run still waits for its stopped sentry";
        if (status == -1) return -1;
        // Killed by the run, the sentry may still be on its way out on a busy machine.
        char s = e2e::state_of(sentry);
        for (long end = e2e::now_us() + 10000000L; s != 0 && s != 'Z' && e2e::now_us() < end; usleep(1000))
            s = e2e::state_of(sentry);
        EXPECT_TRUE(s == 0 || s == 'Z') << "the run left its sentry behind, in state " << s;
        return status;
    }
};

// Files whose copy has no name until its last step: the run goes on without the sentry, once
// it has told so, and ciphers every file.
TEST_F(StoppedSentry, TheRunGoesOnWithoutIt) {
    fill(dir);
    auto run = start_stopped();
    ASSERT_GT(sentry, 0) << "no sentry beside the program";
    const int status = ended(*run);
    if (status == -1) return;
    EXPECT_EQ(status, 1);
    EXPECT_NE(run->errors().find("sealix: sealix-sentry does not answer and was ended"), std::string::npos)
        << run->errors();
    EXPECT_EQ(ciphered_whole(), files);
}

// On FAT through FUSE the copy has a name from its first byte, which a kill without a sentry
// would leave: once the sentry is gone those files are refused, each told, none changed.
TEST_F(StoppedSentry, FilesWhoseCopyIsNamedAreRefusedWithoutIt) {
    vol = std::make_unique<e2e::volume>(e2e::fs_kind::FUSEFAT, dir, 16);
    REQUIRE_OR_SKIP(vol->mounted(), "a FAT volume through fusefat: " + vol->why_not);
    files = FAT_FILES;
    fill(vol->root);
    auto run = start_stopped();
    ASSERT_GT(sentry, 0) << "no sentry beside the program";
    const int status = ended(*run);
    if (status == -1) return;
    EXPECT_EQ(status, 1);
    const int ciphered = ciphered_whole();
    EXPECT_GT(ciphered, 0);
    EXPECT_LT(ciphered, files);
    const std::string refusal = std::string(fcrypt_reason(FC_UNWATCHED)) + " (code " + std::to_string(FC_UNWATCHED) + ")";
    size_t refused = 0;
    for (size_t at = run->errors().find(refusal); at != std::string::npos; at = run->errors().find(refusal, at + 1))
        ++refused;
    EXPECT_EQ(refused, size_t(files - ciphered)) << run->errors();
}

// A signal that comes while the run waits on its stopped sentry ends the run as any signal
// does: 128 + its number, each file whole, nothing beside them.
TEST_F(StoppedSentry, ASignalWhileTheRunWaitsForItEndsTheRun) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fill(dir);
        auto run = start_stopped();
        ASSERT_GT(sentry, 0) << "no sentry beside the program";
        bool waiting = false;
        for (long end = e2e::now_us() + 20000000L; !waiting && e2e::now_us() < end;) waiting = waits_on_sentry(run->pid);
        ASSERT_TRUE(waiting) << "the run never waited on its sentry";
        kill(run->pid, sig);
        const int status = ended(*run);
        if (status == -1) return;
        EXPECT_EQ(status, 128 + sig);
        EXPECT_EQ(run->errors(), "") << "the run's end told as anything but the signal";
        const int ciphered = ciphered_whole();
        EXPECT_GT(ciphered, 0);
        EXPECT_LT(ciphered, files);
        std::filesystem::remove_all(tree);
        sentry = -1;
    }
}

}  // namespace
