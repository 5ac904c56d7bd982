// The size of a run before it starts, for the line that tells how far a long run has come:
// the regular files its names reach, and their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct run_size {
    uint64_t files = 0, bytes = 0;
};

// Counts what a run over names would reach: each file named, and under recursive each
// directory's tree as the run walks it (links inside not followed, hidden names only with
// all, a named link to a directory not entered under no_follow). stop ends the count early.
run_size count_run(const std::vector<std::string>& names, bool recursive, bool all, bool no_follow, bool (*stop)());
