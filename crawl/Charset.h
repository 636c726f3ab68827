#pragma once

#include <string>
#include <string_view>

namespace lanzhou {

/// An encoding the decoder knows, by its name in the WHATWG Encoding Standard.
enum class Charset {
    Unknown,
    Utf8,
    Windows1252,
    Gbk,
    Gb18030,
    Utf16Le,
    Utf16Be,
    Replacement,
    /// Any other encoding of the standard; decoded by its canonical name through iconv.
    Other,
};

/// The encoding a label names, as browsers read labels ("latin1" and "iso-8859-1" are
/// windows-1252, "gb2312" is GBK); `Unknown` for a label the standard does not list. For
/// `Other`, `name` receives the iconv name of the encoding.
Charset CharsetOfLabel(std::string_view label, std::string* name = nullptr);

/// The charset parameter of a Content-Type value, unquoted; empty when there is none.
std::string CharsetParameter(std::string_view contentType);

/// `body` decoded to UTF-8 by the charset its `contentType` names; without a charset (or with
/// one the standard does not know) UTF-8 when the bytes are valid UTF-8, else GB18030. A byte
/// order mark overrides the label. Malformed input becomes U+FFFD, so the result is always
/// valid UTF-8.
std::string DecodeToUtf8(std::string_view body, std::string_view contentType);

} // namespace lanzhou
