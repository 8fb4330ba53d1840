// Text cells of the ";"-separated files.
#include "export/csv_cell.h"

namespace sorvane::exports {
namespace {

/// Characters that make a spreadsheet read a cell as a formula.
constexpr std::string_view kFormulaStarts = "=+-@";
/// Characters that need the cell quoted (NUL is replaced before).
constexpr std::string_view kQuoteTriggers = ";\"\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Skips a run of digits from `at`; returns how many there were.
std::size_t Digits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - start;
}

/// A decimal number as the program writes one: a sign, digits with one "." or
/// "," among them, an exponent.
bool IsNumber(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = Digits(text, at);
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        digits += Digits(text, at);
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (Digits(text, at) == 0) return false;
    }
    return at == text.size();
}

}  // namespace

void AppendCsvTextCell(std::string& out, std::string_view text) {
    const bool formula = !text.empty() &&
                         kFormulaStarts.find(text.front()) != std::string_view::npos &&
                         !IsNumber(text);
    const bool quoted = text.find_first_of(kQuoteTriggers) != std::string_view::npos;
    if (!formula && !quoted && text.find('\0') == std::string_view::npos) {
        out += text;
        return;
    }
    if (quoted) out += '"';
    if (formula) out += '\'';
    for (const char c : text) {
        if (c == '\0') {
            out += ' ';
            continue;
        }
        if (c == '"') out += '"';
        out += c;
    }
    if (quoted) out += '"';
}

}  // namespace sorvane::exports
