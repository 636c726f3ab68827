#pragma once

#include <string_view>

namespace lanzhou::report {

/// One keyword record as a crawl writes it, every text in UTF-8; a column the input lacks is
/// empty, and `level` is 0 where the input gives none (a plain keyword list).
struct Record {
    std::string_view keyword;
    std::string_view parent;
    std::string_view seed;
    std::string_view source;
    std::string_view market;
    std::string_view modifier;
    int level = 0;
};

/// The columns an input carries besides the keyword.
struct Columns {
    /// parent, seed, level and source: a crawl's provenance.
    bool provenance = false;
    bool market = false;
    bool modifier = false;
};

/// The kinds of input the readers understand.
enum class InputKind { List, Csv, Jsonl };

} // namespace lanzhou::report
