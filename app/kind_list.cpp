// `sealix --list-kinds`: the table of kinds as the recovery and --identify use it, a kind a
// paragraph: its name and header, what its files must hold and what they nearly always do.
#include "app/kind_list.h"

#include <cstdio>
#include <string>

#include "recover/kinds.h"

namespace {

constexpr size_t WIDTH = 79;
constexpr size_t INDENT = 10;

// One line of the listing, its words wrapped within WIDTH and indented under the first.
std::string wrapped(const std::string& label, const std::string& text) {
    std::string out = label + std::string(INDENT > label.size() ? INDENT - label.size() : 1, ' ');
    size_t column = out.size();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (column + word.size() > WIDTH && column > INDENT) {
            out += "\n" + std::string(INDENT, ' ');
            column = INDENT;
        } else if (column > INDENT) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end + 1;
    }
    return out + "\n";
}

}  // namespace

std::string kind_listing() {
    std::string out;
    for (const rc_kind& k : rc_kinds()) {
        out += std::string(k.name) + (std::string(k.name) == k.what ? "" : std::string(" (") + k.what + ")") + "\n";
        out += wrapped("  fixed:", k.fixed);
        if (*k.likely) out += wrapped("  likely:", k.likely);
    }
    return out;
}

int list_kinds_main() {
    std::fputs(kind_listing().c_str(), stdout);
    return 0;
}
