// The escaping of control characters in what the command line prints, whole
// and fed in pieces, and through std::cout and std::cerr.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace sorvane::cli {
namespace {

using namespace std::string_literals;

struct Case {
    std::string text;
    std::string shown;
};

// C0 controls other than LF, and DEL, become \xNN in lowercase hex, except a CR directly before
// LF. UTF-8 C1 controls (C2 80..9F) have both bytes escaped, while other UTF-8, stray Latin-1
// bytes and a C2 left at the end pass unchanged. In C2 C2 9B only the second C2 pairs with 9B.
const Case kCases[] = {
    {"/caps/2019-01-22 pass.kss: file not found\n", "/caps/2019-01-22 pass.kss: file not found\n"},
    {"m/s\xc2\xb2 and Latin-1 \xb2\xe9", "m/s\xc2\xb2 and Latin-1 \xb2\xe9"},
    {"a\x1b[31mred\x1b[0m.kss", "a\\x1b[31mred\\x1b[0m.kss"},
    {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
    {"over\rwritten", "over\\x0dwritten"},
    {"line\r\n", "line\r\n"},
    {"tab\there", "tab\\x09here"},
    {"nul\0del\x7f"s, "nul\\x00del\\x7f"},
    {"c1 csi \xc2\x9b"
     "2J",
     "c1 csi \\xc2\\x9b2J"},
    {"\xc2\xa0 no-break space", "\xc2\xa0 no-break space"},
    {"ends in CR\r", "ends in CR\\x0d"},
    {"ends in C2 \xc2", "ends in C2 \xc2"},
    {"\xc2\xc2\x9b", "\xc2\\xc2\\x9b"},
    {"\r\r\n", "\\x0d\r\n"},
};

TEST(TerminalText, ControlCharactersEscapedTextKept) {
    for (const auto& c : kCases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.text;
}

// Every cut from 0 to the full length is tried, so the escaper must hold back a CR or C2 at the
// end of one piece until the next byte, or Finish, shows what it is.
TEST(TerminalText, PiecesComeOutAsTheWholeText) {
    for (const auto& c : kCases) {
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
            TerminalEscaper escaper;
            std::string out;
            escaper.Append(std::string_view(c.text).substr(0, cut), out);
            escaper.Append(std::string_view(c.text).substr(cut), out);
            escaper.Finish(out);
            EXPECT_EQ(out, c.shown) << c.text << " cut at " << cut;
        }
    }
}

// The standard streams are pointed at string streams first so that the guard's output can be read;
// text written after its scope ends, '\x1b after', comes out raw.
TEST(EscapedStandardStreams, EscapeWhatTheStreamsCarryWhileInstalled) {
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    {
        const EscapedStandardStreams escaped;
        std::cout << "type 1 #1 "
                  << "2019\x1b[2J" << '\n'
                  << 42 << std::endl;
        std::cerr << "sorvane-hk-cli: " << std::string("a\rb.kss") << ": file not found\n";
    }
    std::cout << "\x1b after";
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    EXPECT_EQ(out.str(), "type 1 #1 2019\\x1b[2J\n42\n\x1b after");
    EXPECT_EQ(err.str(), "sorvane-hk-cli: a\\x0db.kss: file not found\n");
}

}  // namespace
}  // namespace sorvane::cli
