/*
 * Appends single values to csv and JSON output held in a caller's string. Both copy bytes
 * unchanged except those the format must mark, so the value's encoding passes through.
 */
#include "Fields.h"

namespace lanzhou {

void AppendCsvField(std::string& out, std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        // Only a quote is doubled; commas, CR and LF need just the surrounding quotes.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view value, JsonBytes bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const bool forHtml = bytes == JsonBytes::Utf8ForHtml;
    out += '"';
    // Start of the bytes not yet copied; each run goes out in one append, flushed before every
    // escape and at the end.
    size_t plain = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        // In GBK mode the trail byte is skipped unchecked, so a 0x5C trail is never escaped.
        if (bytes == JsonBytes::Gbk && byte >= 0x80) {
            ++i; // the second byte belongs to the character
            continue;
        }
        const char* escape = nullptr;
        switch (byte) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '<':
            escape = forHtml ? "\\u003c" : nullptr;
            break;
        case '>':
            escape = forHtml ? "\\u003e" : nullptr;
            break;
        case '&':
            escape = forHtml ? "\\u0026" : nullptr;
            break;
        default:
            break;
        }
        if (escape == nullptr && byte >= 0x20)
            continue;
        out.append(value.substr(plain, i - plain));
        plain = i + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    out.append(value.substr(plain));
    out += '"';
}

} // namespace lanzhou
