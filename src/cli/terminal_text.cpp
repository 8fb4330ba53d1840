// Escaping of control characters in what the command line prints.
#include "cli/terminal_text.h"

#include <iostream>

namespace sorvane::cli {
namespace {

constexpr char kLeadC1 = '\xc2';  ///< first byte of U+0080 to U+00BF in UTF-8

// After a C2 lead byte, these bytes form U+0080 to U+009F; any other continuation byte makes an
// ordinary character.
bool IsC1Continuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0x9f;
}

// LF is left out so lines pass unchanged. Append checks for CR before calling this.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7f;
}

// For example, ESC (0x1b) becomes the four characters "\x1b".
void AppendEscaped(char c, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

}  // namespace

// m_waiting carries one held byte across calls, so pieces join as the whole text would. "a\r" then
// "\nb" gives "a" and then "\r\nb". "\xc2\x9b" becomes eight escaped characters, while "\xc2\xa9"
// passes unchanged.
void TerminalEscaper::Append(std::string_view text, std::string& out) {
    for (const char c : text) {
        if (m_waiting == '\r') {
            m_waiting = 0;
            if (c == '\n') {
                out += "\r\n";
                continue;
            }
            AppendEscaped('\r', out);
        } else if (m_waiting == kLeadC1) {
            m_waiting = 0;
            if (IsC1Continuation(c)) {
                AppendEscaped(kLeadC1, out);
                AppendEscaped(c, out);
                continue;
            }
            // The held C2 starts an ordinary character and is written raw. Then `c` is handled
            // below like any byte, so it may itself be held.
            out += kLeadC1;
        }
        if (c == '\r' || c == kLeadC1) {
            m_waiting = c;
        } else if (IsControl(c)) {
            AppendEscaped(c, out);
        } else {
            out += c;
        }
    }
}

// A lone CR is escaped, while a lone C2 is written raw. The state is reset so the escaper can be
// reused.
void TerminalEscaper::Finish(std::string& out) {
    if (m_waiting == '\r') AppendEscaped('\r', out);
    if (m_waiting == kLeadC1) out += kLeadC1;
    m_waiting = 0;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    TerminalEscaper escaper;
    escaper.Append(text, out);
    escaper.Finish(out);
    return out;
}

/// A stream buffer that escapes what it is given and passes it on at once.
class EscapedStandardStreams::Buffer final : public std::streambuf {
  public:
    // The constructor installs this buffer on the stream and keeps the previous buffer as the
    // target. The destructor flushes and then restores it.
    explicit Buffer(std::ostream& stream) : m_stream(stream), m_target(stream.rdbuf(this)) {}
    ~Buffer() override {
        sync();
        m_stream.rdbuf(m_target);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

  protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        // Returning 0 tells the stream that nothing was written, which sets its badbit.
        if (!Pass(std::string_view(text, static_cast<std::size_t>(count)))) return 0;
        return count;
    }

    int_type overflow(int_type c) override {
        // Called with eof there is nothing to write; not_eof reports success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return Pass(std::string_view(&byte, 1)) ? c : traits_type::eof();
    }

    /// A flush (std::endl, std::flush) passes on what waits: a line is
    /// complete by then, so nothing that follows belongs to it.
    int sync() override {
        // Releases a held CR or C2 at a flush. A lone CR is escaped here instead of waiting for an
        // LF that may never come.
        m_escaped.clear();
        m_escaper.Finish(m_escaped);
        if (!Forward()) return -1;
        return m_target->pubsync();
    }

  private:
    bool Pass(std::string_view text) {
        m_escaped.clear();
        m_escaper.Append(text, m_escaped);
        return Forward();
    }

    bool Forward() {
        const auto size = static_cast<std::streamsize>(m_escaped.size());
        return size == 0 || m_target->sputn(m_escaped.data(), size) == size;
    }

    std::ostream& m_stream;
    std::streambuf* m_target;
    TerminalEscaper m_escaper;
    std::string m_escaped;  ///< reused from call to call
};

// The two buffers are destroyed in reverse order, each restoring its own stream.
EscapedStandardStreams::EscapedStandardStreams()
    : m_out(std::make_unique<Buffer>(std::cout)), m_err(std::make_unique<Buffer>(std::cerr)) {}

EscapedStandardStreams::~EscapedStandardStreams() = default;

}  // namespace sorvane::cli
