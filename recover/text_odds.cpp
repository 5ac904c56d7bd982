// The odds of each byte in text of every sort (prose, code, configuration, tables, logs), for
// the model of any text: what a byte value is worth by how often such text holds it.
#include "recover/model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int16_t bits(double b) { return int16_t(std::lround(b * RC_BIT)); }

// English letters by how often prose holds them, a in front; code and tables hold them more
// evenly, so each letter's share is partly this and partly an even one.
constexpr double ENGLISH[26] = {8.2, 1.5, 2.8, 4.3, 12.7, 2.2, 2.0, 6.1, 7.0, 0.15, 0.8, 4.0, 2.4,
                                6.7, 7.5, 1.9, 0.1, 6.0, 6.3, 9.1, 2.8, 1.0, 2.4, 0.15, 2.0, 0.07};
constexpr double ENGLISH_PART = 0.6;

// The shares of the groups of bytes, made up from prose, C, shell, configuration files, CSV,
// JSON and logs together: wide enough that none of them reads as unlikely.
struct share_t {
    const char* bytes;
    double share;
};
constexpr share_t SIGNS[] = {
    {" ", 0.14},
    {"\n", 0.03},
    {"\t", 0.01},
    {"\r", 0.003},
    {"0123456789", 0.06},
    {".,-:;()\"'!?", 0.06},
    {"#$%&*+/<=>@[\\]^_`{|}~", 0.045},
};
constexpr double LOWER = 0.48, UPPER = 0.07;

// What text seldom holds: a control byte, and a byte above 7F (UTF-8's, spread over many).
constexpr double CONTROL_BITS = -4, HIGH_BITS = -3;
int16_t seldom(uint8_t v) { return bits(v < 0x80 ? CONTROL_BITS : HIGH_BITS); }

// The sorts of byte: space, lower-case letter, capital, digit, line end, tab, punctuation,
// the signs of code and markup, anything else.
enum { SPACE, LOWER_CASE, CAPITAL, DIGIT, LINE_END, TAB, PUNCTUATION, SIGN, OTHER, SORTS };
int sort_of(uint8_t b) {
    if (b == ' ') return SPACE;
    if (b >= 'a' && b <= 'z') return LOWER_CASE;
    if (b >= 'A' && b <= 'Z') return CAPITAL;
    if (b >= '0' && b <= '9') return DIGIT;
    if (b == '\n' || b == '\r') return LINE_END;
    if (b == '\t') return TAB;
    if (b && b < 0x80 && std::strchr(".,-:;()\"'!?", b)) return PUNCTUATION;
    if (b && b < 0x80 && std::strchr("#$%&*+/<=>@[\\]^_`{|}~", b)) return SIGN;
    return OTHER;
}

// How often a byte of each sort follows one of each sort (other than itself), counted over C
// and Perl and Python sources, configuration files, licences, file lists and XML together.
constexpr double FOLLOWS[SORTS][SORTS] = {
    {0.000, 0.511, 0.269, 0.048, 0.001, 0.000, 0.038, 0.131, 0.001},
    {0.102, 0.778, 0.007, 0.009, 0.017, 0.001, 0.043, 0.044, 0.000},
    {0.065, 0.147, 0.648, 0.012, 0.010, 0.006, 0.031, 0.080, 0.000},
    {0.082, 0.031, 0.021, 0.440, 0.053, 0.016, 0.227, 0.130, 0.000},
    {0.427, 0.047, 0.098, 0.001, 0.001, 0.082, 0.002, 0.343, 0.000},
    {0.091, 0.175, 0.190, 0.142, 0.001, 0.000, 0.090, 0.312, 0.000},
    {0.286, 0.274, 0.047, 0.108, 0.179, 0.021, 0.049, 0.033, 0.002},
    {0.125, 0.449, 0.202, 0.036, 0.084, 0.006, 0.021, 0.077, 0.000},
    {0.177, 0.091, 0.005, 0.002, 0.011, 0.001, 0.130, 0.002, 0.582},
};
// Of the odds after a byte, the share that follows the counts (the rest as the sorts' own
// shares, for the text the counts knew little of).
constexpr double FOLLOWS_PART = 0.85;
// A byte is the one before it again this often (a rule of *, a run of spaces, a banner of #).
constexpr double AGAIN = 0.1;
constexpr double LEAST_BITS = -6;

std::vector<int16_t> pair_gains() {
    const std::array<double, 256> p = rc_text_odds();
    double sort_share[SORTS] = {};
    for (int v = 0; v < 256; ++v) sort_share[sort_of(uint8_t(v))] += p[size_t(v)];
    std::vector<int16_t> g(256 * 256);
    for (int a = 0; a < 256; ++a)
        for (int x = 0; x < 256; ++x) {
            const int sa = sort_of(uint8_t(a)), sx = sort_of(uint8_t(x));
            const double base = p[size_t(x)] > 0 ? (FOLLOWS_PART * FOLLOWS[sa][sx] + (1 - FOLLOWS_PART) * sort_share[sx]) *
                                                       p[size_t(x)] / sort_share[sx]
                                                 : 0;
            const double odds = (a == x ? AGAIN : 0) + (1 - AGAIN) * base;
            g[size_t(256 * a + x)] = odds > 0 ? bits(std::max(LEAST_BITS, std::log2(256 * odds))) : seldom(uint8_t(x));
        }
    return g;
}

}  // namespace

std::array<double, 256> rc_text_odds() {
    std::array<double, 256> p {};
    double english = 0;
    for (double f : ENGLISH) english += f;
    for (int l = 0; l < 26; ++l) {
        const double each = ENGLISH_PART * ENGLISH[l] / english + (1 - ENGLISH_PART) / 26;
        p[size_t('a' + l)] += LOWER * each;
        p[size_t('A' + l)] += UPPER * each;
    }
    for (const share_t& s : SIGNS)
        for (size_t k = 0; k < std::strlen(s.bytes); ++k) p[uint8_t(s.bytes[k])] += s.share / double(std::strlen(s.bytes));
    double sum = 0;
    for (double v : p) sum += v;
    for (double& v : p) v /= sum;
    return p;
}

rc_class rc_text_odds_class() {
    static const std::vector<int16_t> pairs = pair_gains();
    const std::array<double, 256> p = rc_text_odds();
    rc_class c;
    c.best = INT16_MIN;
    for (int v = 0; v < 256; ++v) {
        c.cost[v] = rc_text_byte(uint8_t(v)) ? 0 : 1;
        c.gain[v] = p[size_t(v)] > 0 ? bits(std::log2(256 * p[size_t(v)] * (1 - AGAIN))) : seldom(uint8_t(v));
        c.best = std::max(c.best, c.gain[v]);
    }
    for (int16_t g : pairs) c.best = std::max(c.best, g);
    c.pair = pairs.data();
    return c;
}
