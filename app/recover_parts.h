// What the recovery command's files share: the file as read and what the search is given
// from it, the search run with its progress line, what it tells, and --restore.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "recover/answers.h"
#include "recover/model.h"
#include "recover/search.h"

// The file as read.
struct recover_file {
    std::vector<uint8_t> head, tail;
    uint64_t size = 0;
    rc_cipher view() const { return {head.data(), head.size(), tail.data(), tail.size(), size}; }
};

// Reads the file; false with errno set, or with errno 0 for a file that is not a regular one.
bool recover_read(const std::string& path, uint64_t whole_max, uint64_t head_max, uint64_t tail_max, recover_file* f);
// Tells why path could not be read; returns status.
int recover_cannot_read(const std::string& path, int status);

// The user's bytes as facts; false with a message when one does not fit the file.
bool recover_user_facts(const options_t& o, uint64_t size, std::vector<rc_fact>* out);

struct recover_models {
    std::vector<rc_model> all;   // never resized once pointers to them are handed out
};

// The models of one search: see recover_input.cpp.
void recover_build_models(recover_models* ms, uint64_t size, bool likely, const std::vector<rc_fact>& user,
                          const recover_file& sample);
// The word list's passwords weighed against every model, until the deadline; false when the
// list cannot be read.
bool recover_wordlist(const std::string& path, const std::vector<rc_model>& models, const rc_cipher& c,
                      std::vector<rc_found>* found, std::chrono::steady_clock::time_point deadline);

// The search on threads of its own while this one shows its progress and watches for signals.
void recover_run_search(rc_search_t& s, double limit);
// The progress line's text for a terminal of cols columns: as much as fits, the time left last
// to go.
std::string recover_progress_text(const rc_search_t& s, double elapsed, double limit, int cols);
// How far a search that ran out of time got; the lengths it could not tell.
void recover_tell_timeout(const std::string& path, const rc_search_t& s, double limit);
void recover_tell_undetermined(const std::string& path, const std::vector<int>& lengths);
// The answers on standard output, one a line: the password, conclusive or guess, its reason.
void recover_print_answers(const std::vector<rc_answer>& answers);

// --restore: the one answer deciphers the whole file, through the cipher's pass, when the
// search allows no doubt; returns the exit status.
int recover_restore(const std::string& path, const std::vector<rc_answer>& answers, const rc_search_t& s);
