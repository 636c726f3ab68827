#pragma once

#include "Interner.h"
#include "KeywordGroups.h"
#include "Record.h"
#include "RecordParser.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lanzhou::report {

/// Writes records as UTF-8 csv (with a byte-order mark and header, CR LF ends) or jsonl, in the
/// columns a crawl writes: keyword, then parent, seed, level and source when `columns` has
/// provenance, then market and modifier when it has them.
class TextRecordWriter {
public:
    /// `csv` false writes jsonl; the bytes go to `write`.
    TextRecordWriter(bool csv, Columns columns, std::function<void(std::string_view)> write);

    /// Writes the header (csv only).
    void begin();
    /// Writes one record.
    void add(const Record& record);

private:
    void field(std::string_view name, std::string_view value, bool first = false);

    bool m_csv;
    Columns m_columns;
    std::function<void(std::string_view)> m_write;
    std::string m_line;
};

/// Appends `value` to `out` as a JSON string, with `<`, `>` and `&` escaped as well, so the
/// result can sit inside an HTML script element.
void appendJsonString(std::string& out, std::string_view value);

struct XlsxState;

/// Writes records into an XLSX workbook with libxlsxwriter in constant-memory mode: a Keywords
/// sheet (header row frozen, an autofilter, fixed readable widths), every text as a text cell so
/// that nothing is taken for a formula; past a sheet's last row the records go on in
/// "Keywords 2" and so on.
class XlsxWriter {
public:
    XlsxWriter();
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    /// Creates the workbook at `path` with `columns`; false with `error` set.
    bool open(const std::string& path, Columns columns, std::string* error);
    /// Writes one record.
    void add(const Record& record);
    /// Adds the Groups sheet: a row per keyword of each group (word, the group's size, keyword),
    /// `members` being positions in `keywords`.
    void addGroups(const std::vector<KeywordGroup>& groups,
                   const std::vector<std::string_view>& keywords);
    /// Finishes the file; false with `error` set when libxlsxwriter could not write it.
    bool close(std::string* error);

private:
    void newKeywordSheet();
    void addGroupRow(std::string_view word, size_t size, std::string_view keyword);
    void finishSheet();

    std::unique_ptr<XlsxState> m_state;
};

/// Turns a stream of crawl csv bytes (header first) into an XLSX workbook as they arrive, so a
/// crawl's csv records can be written as a workbook without keeping them.
class CsvToXlsx {
public:
    /// Will write the workbook at `path` once the header has arrived; with `groups`, a Groups
    /// sheet as well, for which the distinct keywords are kept.
    explicit CsvToXlsx(std::string path, bool groups = false);

    /// Takes the next bytes of the csv.
    void write(std::string_view bytes);
    /// Writes the workbook; false with `error` set when it could not be written.
    bool finish(std::string* error);

private:
    void line(std::string_view text);

    std::string m_path;
    std::string m_pending;
    std::string m_record;
    RecordParser m_parser{InputKind::Csv};
    XlsxWriter m_writer;
    bool m_opened = false;
    bool m_groups;
    Interner m_keywords;
    std::string m_error;
};

} // namespace lanzhou::report
