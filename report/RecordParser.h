#pragma once

#include "Record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::report {

/// Turns the lines of a crawl's csv or jsonl, or of a plain keyword list, into records. Each
/// line may be UTF-8 or GBK (the first line that is not valid UTF-8 makes the rest GBK); the
/// records always hold UTF-8.
class RecordParser {
public:
    /// A parser for `kind`; with nothing, the kind is taken from the first line: `{` starts
    /// jsonl, a comma-separated header naming a `keyword` column starts csv, anything else is a
    /// list.
    explicit RecordParser(std::optional<InputKind> kind = std::nullopt);

    /// Parses one line (without its line end). True with `record` filled when the line holds a
    /// record, which stays valid until the next call; false for a header or blank line, or on a
    /// fault, which `error` then names.
    bool parse(std::string_view line, Record& record);

    /// True while a csv line ends inside a quoted field, so the next line belongs to it.
    static bool opensQuote(std::string_view line);

    /// The kind, once the first line decided it.
    std::optional<InputKind> kind() const { return m_kind; }
    /// The columns seen: from the csv header, or the first jsonl record.
    const Columns& columns() const { return m_columns; }
    /// Lines parsed so far.
    size_t lineNumber() const { return m_line; }
    /// What was wrong with the last line that failed; empty when none did.
    const std::string& error() const { return m_error; }

private:
    enum Field { kKeyword, kParent, kSeed, kLevel, kSource, kMarket, kModifier, kFieldCount };

    bool header(std::string_view line);
    bool csvRecord(std::string_view line, Record& record);
    bool jsonRecord(std::string_view line, Record& record);
    bool fail(const std::string& problem);
    std::string_view toUtf8(std::string_view line);

    std::optional<InputKind> m_kind;
    bool m_headerDone = false;
    bool m_gbk = false;
    size_t m_line = 0;
    Columns m_columns;
    // The csv column of each field, -1 when absent.
    int m_csvIndex[kFieldCount];
    std::string m_converted;
    std::string m_scratch;
    std::vector<std::string_view> m_cells;
    std::string m_error;
};

/// The level of a record: its digits as a number, 0 for none or anything else.
int parseLevel(std::string_view text);

} // namespace lanzhou::report
