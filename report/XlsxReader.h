#pragma once

#include <optional>
#include <string>

namespace lanzhou::report {

/// The first worksheet of the XLSX workbook at `path` as UTF-8 csv (a line per row, CR LF ends,
/// fields quoted where needed), each cell as the text it holds: shared, inline and formula
/// strings, numbers as written. Nothing, with `error` set, when it is not a workbook.
std::optional<std::string> XlsxSheetAsCsv(const std::string& path, std::string* error);

} // namespace lanzhou::report
