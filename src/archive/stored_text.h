// Texts from captures (reception time texts, file and link names, alarm
// texts) in a PostgreSQL text column. PostgreSQL keeps its texts in UTF-8 and
// refuses any byte sequence that is not; a capture may hold any byte, and the
// program reads its texts as Latin-1. A text that is valid UTF-8 without NUL
// and does not start with kStoredTextMark is stored as it is, so the texts of
// archives written before read the same; any other is stored as the mark
// followed by its bytes read as Latin-1, NUL as U+FDD1. Reading undoes it,
// giving back the very bytes that were stored.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::archive {

/// U+FDD0, a character that Unicode keeps for a program's own use and no
/// text of a capture holds, in UTF-8.
inline constexpr std::string_view kStoredTextMark = "\xEF\xB7\x90";

/// The form of `bytes` that a UTF-8 text column takes.
std::string ToStoredText(std::string_view bytes);

/// The bytes of a text in the form ToStoredText made.
std::string FromStoredText(std::string_view stored);

/// True for a text that is UTF-8 as PostgreSQL takes it: well-formed, no
/// surrogates, nothing past U+10FFFF, and no NUL.
bool IsStorableUtf8(std::string_view text);

}  // namespace sorvane::archive
