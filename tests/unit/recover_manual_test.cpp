// The manual's list of kinds of file is the table's: each row an entry, with its header, what
// it fixes and what is likely, as --list-kinds tells them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/kind_list.h"
#include "recover/kinds.h"

namespace {

// Text as roff shows it: a backslash as \e, a minus as \-.
std::string roff(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
    return out;
}

// The entries of the manual's list, as the table gives them.
std::string entries() {
    std::string out;
    for (const rc_kind& k : rc_kinds()) {
        out += ".TP\n.B \"" + roff(k.name) + "\"\n" + roff(k.what) + ": " + roff(k.fixed);
        if (*k.likely) out += "; likely: " + roff(k.likely);
        out += "\n";
    }
    return out;
}

std::string manual_list() {
    std::ifstream in(SEALIX_MANUAL);
    const std::string man((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t section = man.find(".SS Kinds of file\n");
    const size_t first = man.find(".TP\n", section), end = man.find(".SH ", section);
    if (section == std::string::npos || first > end) return "";
    return man.substr(first, end - first);
}

// The entries one by one: each begins with .TP.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    for (size_t at = 0; at < list.size();) {
        size_t next = list.find(".TP\n", at + 1);
        if (next == std::string::npos) next = list.size();
        out.push_back(list.substr(at, next - at));
        at = next;
    }
    return out;
}

TEST(RecoverManual, ListsTheKindsOfTheTable) {
    // Where they differ, the table's entries replace the manual's, in the table's order.
    const std::vector<std::string> manual = split(manual_list()), table = split(entries());
    EXPECT_EQ(manual.size(), table.size());
    for (size_t i = 0; i < manual.size() && i < table.size(); ++i) EXPECT_EQ(manual[i], table[i]);
}

TEST(RecoverManual, ListingNamesEveryKindWithWhatItFixes) {
    const std::string listing = kind_listing();
    for (const rc_kind& k : rc_kinds()) {
        EXPECT_NE(listing.find(std::string(k.name) + (std::string(k.name) == k.what ? "\n" : std::string(" (") + k.what + ")\n")),
                  std::string::npos)
            << k.what;
        EXPECT_TRUE(*k.fixed) << k.what << " says nothing of what it fixes";
    }
}

}  // namespace
