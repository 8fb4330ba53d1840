// Statement parameters of the archive's statement layer.
#include "archive/sql_driver.h"

#include <cmath>

namespace sorvane::archive {

SqlParams& SqlParams::Int(std::int64_t value) {
    // The fields are in the order type, null, integer, real, bytes.
    m_values.push_back({SqlType::Int, false, value, 0, {}});
    return *this;
}

SqlParams& SqlParams::OptionalInt(const std::optional<std::int64_t>& value) {
    return value ? Int(*value) : Null(SqlType::Int);
}

SqlParams& SqlParams::Double(double value) {
    // A non-finite value is stored as NULL, and SqlRow::Double gives NaN for NULL, so the
    // archive's "no value" survives storage.
    if (!std::isfinite(value)) return Null(SqlType::Double);
    m_values.push_back({SqlType::Double, false, 0, value, {}});
    return *this;
}

SqlParams& SqlParams::Text(std::string_view text) {
    // Only the view is kept: the caller's text must live until the statement has run.
    m_values.push_back({SqlType::Text, false, 0, 0, text});
    return *this;
}

SqlParams& SqlParams::Bytes(std::span<const std::uint8_t> bytes) {
    // The bytes are viewed as chars, not copied, under the same lifetime rule as Text.
    m_values.push_back(
        {SqlType::Bytes, false, 0, 0, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}});
    return *this;
}

SqlParams& SqlParams::Null(SqlType type) {
    m_values.push_back({type, true, 0, 0, {}});
    return *this;
}

}  // namespace sorvane::archive
