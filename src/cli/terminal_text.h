// Text the command line prints: capture names, paths, timestamp texts and the
// link's texts can hold any bytes, and a control character among them would
// be obeyed by the terminal (colours, a cleared screen, a line overwritten by
// a carriage return, a changed window title). Everything written to standard
// output and standard error through std::cout and std::cerr goes through one
// escaping, whether the stream is a terminal or a file: a log read later with
// cat or tail reaches a terminal too, and ordinary text is never changed.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

namespace sorvane::cli {

/// Escapes control characters as "\xNN" (two lower-case hexadecimal digits):
/// the bytes 0 to 31 and 127, and the C1 controls U+0080 to U+009F as UTF-8
/// encodes them (C2 80 to C2 9F, written "\xc2\x9b"). Kept as they are: LF
/// and CR LF (line ends) and every other byte, UTF-8 and Latin-1 letters
/// included. A text fed in pieces comes out as the whole text would.
class TerminalEscaper {
  public:
    /// Appends the escaped form of `text` to `out`; a CR or a C2 byte at the
    /// end of `text` waits for the next piece.
    void Append(std::string_view text, std::string& out);
    /// Appends what still waits (a CR or C2 at the very end).
    void Finish(std::string& out);

  private:
    char m_waiting = 0;  ///< '\r' or '\xc2' held back, else 0
};

/// The whole `text` escaped as TerminalEscaper does.
std::string TerminalText(std::string_view text);

/// While it lives, whatever the program writes through std::cout and
/// std::cerr is escaped with TerminalText on its way out, unbuffered, so its
/// order with writes to stdout and stderr through C stdio stays. Output whose
/// control characters are meant (the progress line) is written through stdio.
class EscapedStandardStreams {
  public:
    EscapedStandardStreams();
    ~EscapedStandardStreams();
    EscapedStandardStreams(const EscapedStandardStreams&) = delete;
    EscapedStandardStreams& operator=(const EscapedStandardStreams&) = delete;

  private:
    class Buffer;
    std::unique_ptr<Buffer> m_out;
    std::unique_ptr<Buffer> m_err;
};

}  // namespace sorvane::cli
