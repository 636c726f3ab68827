#pragma once

#include <string_view>

namespace lanzhou::report {

/// The report page's script and style as written in page/, and the hex SHA-256 of each.
extern const std::string_view kPageScript;
extern const std::string_view kPageStyle;
extern const std::string_view kPageScriptSha256;
extern const std::string_view kPageStyleSha256;

} // namespace lanzhou::report
