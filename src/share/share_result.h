// The result type of the sharing layer: a value, or a message that names what
// failed and where.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sorvane::share {

/// What failed, and where.
struct Failure {
    Failure(std::string text) : message(std::move(text)) {}  // NOLINT: a message reads as a failure
    Failure(const char* text) : message(text) {}             // NOLINT
    std::string message;
};

/// A value, or a Failure. A Result<std::string> takes its failures as
/// Failure{...} in so many words.
template <typename T>
using Result = std::variant<T, Failure>;

/// The message of a failed result, or nullptr when it holds a value.
template <typename T>
const std::string* ErrorOf(const Result<T>& result) {
    const Failure* failure = std::get_if<Failure>(&result);
    return failure ? &failure->message : nullptr;
}
/// Not for a temporary result: its message would be gone with it.
template <typename T>
const std::string* ErrorOf(const Result<T>&& result) = delete;

}  // namespace sorvane::share
