#pragma once

#include <string>
#include <string_view>

namespace lanzhou {

/// What the bytes of a JSON string value are, and where the JSON goes.
enum class JsonBytes {
    /// UTF-8 (or bytes below 0x80 only).
    Utf8,
    /// GBK: a character's second byte may be a backslash, which is no escape.
    Gbk,
    /// UTF-8 embedded in an HTML page: `<`, `>` and `&` are escaped too.
    Utf8ForHtml,
};

/// Appends `value` as one csv field: as it is, or quoted with its quotes doubled when it holds
/// a comma, a quote, a CR or an LF.
void AppendCsvField(std::string& out, std::string_view value);

/// Appends `value` as a quoted JSON string; control characters become escapes, and every other
/// byte is copied, so the string's encoding is kept.
void AppendJsonString(std::string& out, std::string_view value, JsonBytes bytes = JsonBytes::Utf8);

} // namespace lanzhou
