/*
 * Writes records in three ways. TextRecordWriter formats each record as one csv or jsonl line and
 * passes it to a callback. XlsxWriter fills libxlsxwriter worksheets row by row through the shared
 * XlsxState. CsvToXlsx takes csv bytes in pieces of any size, rebuilds whole records, parses them
 * with a RecordParser and feeds them to an XlsxWriter. XlsxWriter is used as open, then add any
 * number of times, optionally addGroups, then close. libxlsxwriter errors are not returned by each
 * call; the first one is held and reported by close.
 */
#include "RecordWriters.h"

#include "Fields.h"

#include <xlsxwriter.h>

#include <vector>

namespace lanzhou::report {

namespace {

// Excel's limit, and what libxlsxwriter refuses past.
constexpr lxw_row_t kSheetRows = 1'048'576;

} // namespace

void appendJsonString(std::string& out, std::string_view value) {
    AppendJsonString(out, value, JsonBytes::Utf8ForHtml);
}

TextRecordWriter::TextRecordWriter(bool csv, Columns columns,
                                   std::function<void(std::string_view)> write)
    : m_csv(csv), m_columns(columns), m_write(std::move(write)) {}

void TextRecordWriter::begin() {
    if (!m_csv)
        return;
    // The header names follow the same optional groups, in the same order, as add writes fields,
    // so each line has as many cells as the header.
    std::string header = "\xEF\xBB\xBFkeyword";
    if (m_columns.provenance)
        header += ",parent,seed,level,source";
    if (m_columns.market)
        header += ",market";
    if (m_columns.modifier)
        header += ",modifier";
    header += "\r\n";
    m_write(header);
}

// In csv the name is unused and the value is quoted as AppendCsvField decides; in jsonl each field
// becomes "name":value, and the first one opens the object.
void TextRecordWriter::field(std::string_view name, std::string_view value, bool first) {
    if (m_csv) {
        if (!first)
            m_line += ',';
        AppendCsvField(m_line, value);
        return;
    }
    m_line += first ? "{\"" : ",\"";
    m_line += name;
    m_line += "\":";
    appendJsonString(m_line, value);
}

void TextRecordWriter::add(const Record& record) {
    m_line.clear();
    field("keyword", record.keyword, true);
    if (m_columns.provenance) {
        field("parent", record.parent);
        field("seed", record.seed);
        // The level is written bare, unquoted in csv and as a JSON number: level 3 gives ,3 or
        // ,"level":3.
        const std::string level = std::to_string(record.level);
        if (m_csv)
            m_line += "," + level;
        else
            m_line += ",\"level\":" + level;
        field("source", record.source);
    }
    if (m_columns.market)
        field("market", record.market);
    if (m_columns.modifier)
        field("modifier", record.modifier);
    // csv lines end in CR LF like the header; jsonl lines close the object.
    m_line += m_csv ? "\r\n" : "}\n";
    m_write(m_line);
}

struct XlsxState {
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* header = nullptr;
    Columns columns;
    std::vector<std::string> names;
    std::vector<double> widths;
    int sheets = 0;
    lxw_row_t row = 0;
    lxw_error failure = LXW_NO_ERROR;
    std::string value;

    // Only the earliest failure is kept, so later ones cannot hide it.
    void note(lxw_error error) {
        if (error != LXW_NO_ERROR && failure == LXW_NO_ERROR)
            failure = error;
    }
    // libxlsxwriter wants terminated strings.
    void text(lxw_col_t column, std::string_view cell) {
        // An empty value leaves the cell unwritten instead of writing an empty string.
        if (cell.empty())
            return;
        // value is a reused buffer that holds a terminated copy of the cell.
        value.assign(cell);
        note(worksheet_write_string(sheet, row, column, value.c_str(), nullptr));
    }
};

XlsxWriter::XlsxWriter() : m_state(std::make_unique<XlsxState>()) {}

XlsxWriter::~XlsxWriter() {
    // A destructor cannot report an error, so a workbook the caller did not close is closed here
    // and any error is dropped.
    std::string ignored;
    if (m_state->workbook != nullptr)
        close(&ignored);
}

bool XlsxWriter::open(const std::string& path, Columns columns, std::string* error) {
    lxw_workbook_options options{};
    // In constant_memory mode libxlsxwriter flushes each row once a later row is written, so rows
    // must go in increasing order; add and addGroupRow keep that order. use_zip64 lets the file
    // grow past 4 GB.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    m_state->workbook = workbook_new_opt(path.c_str(), &options);
    if (m_state->workbook == nullptr) {
        *error = "cannot write " + path;
        return false;
    }
    m_state->columns = columns;
    m_state->header = workbook_add_format(m_state->workbook);
    format_set_bold(m_state->header);
    // names and widths are parallel, one entry per column in the order add fills them; for
    // example, provenance plus market gives six columns.
    m_state->names = {"keyword"};
    m_state->widths = {36};
    if (columns.provenance) {
        m_state->names.insert(m_state->names.end(), {"parent", "seed", "level", "source"});
        m_state->widths.insert(m_state->widths.end(), {36, 24, 7, 16});
    }
    if (columns.market) {
        m_state->names.push_back("market");
        m_state->widths.push_back(10);
    }
    if (columns.modifier) {
        m_state->names.push_back("modifier");
        m_state->widths.push_back(16);
    }
    newKeywordSheet();
    return true;
}

void XlsxWriter::newKeywordSheet() {
    XlsxState& s = *m_state;
    // The sheet being left gets its autofilter before the next sheet is added.
    finishSheet();
    ++s.sheets;
    // The first sheet is "Keywords", then "Keywords 2", "Keywords 3" and so on.
    const std::string name = s.sheets == 1 ? "Keywords" : "Keywords " + std::to_string(s.sheets);
    s.sheet = workbook_add_worksheet(s.workbook, name.c_str());
    s.row = 0;
    for (lxw_col_t column = 0; column < s.names.size(); ++column) {
        s.note(worksheet_set_column(s.sheet, column, column, s.widths[column], nullptr));
        s.note(worksheet_write_string(s.sheet, 0, column, s.names[column].c_str(), s.header));
    }
    // Freezing one row keeps the header in view while scrolling.
    worksheet_freeze_panes(s.sheet, 1, 0);
}

void XlsxWriter::finishSheet() {
    XlsxState& s = *m_state;
    // The autofilter spans from the header row to the last row written, across every column in
    // names.
    if (s.sheet != nullptr && !s.names.empty())
        s.note(
            worksheet_autofilter(s.sheet, 0, 0, s.row, static_cast<lxw_col_t>(s.names.size() - 1)));
    // Clearing sheet makes a second finishSheet do nothing, so close adds no second filter.
    s.sheet = nullptr;
}

void XlsxWriter::add(const Record& record) {
    XlsxState& s = *m_state;
    // Row 0 is the header, so a sheet holds data rows 1 to kSheetRows − 1. With row at 1,048,574
    // the record goes into row 1,048,575, the last one, and the next record starts a new sheet.
    if (s.row + 1 >= kSheetRows)
        newKeywordSheet();
    ++s.row;
    lxw_col_t column = 0;
    s.text(column++, record.keyword);
    if (s.columns.provenance) {
        s.text(column++, record.parent);
        s.text(column++, record.seed);
        // A level of 0 or less leaves the cell blank. The column still advances so that source
        // keeps its place.
        if (record.level > 0)
            s.note(worksheet_write_number(s.sheet, s.row, column, record.level, nullptr));
        ++column;
        s.text(column++, record.source);
    }
    if (s.columns.market)
        s.text(column++, record.market);
    if (s.columns.modifier)
        s.text(column++, record.modifier);
}

void XlsxWriter::addGroups(const std::vector<KeywordGroup>& groups,
                           const std::vector<std::string_view>& keywords) {
    XlsxState& s = *m_state;
    // The Keywords sheet is finished while names still lists its columns, so its autofilter covers
    // them; names then becomes the three group columns for the filter that close adds.
    finishSheet();
    s.names.clear();
    s.sheet = workbook_add_worksheet(s.workbook, "Groups");
    s.row = 0;
    const char* names[] = {"word", "keywords", "keyword"};
    const double widths[] = {16, 10, 36};
    for (lxw_col_t column = 0; column < 3; ++column) {
        s.note(worksheet_set_column(s.sheet, column, column, widths[column], nullptr));
        s.note(worksheet_write_string(s.sheet, 0, column, names[column], s.header));
    }
    worksheet_freeze_panes(s.sheet, 1, 0);
    s.names = {"word", "keywords", "keyword"};
    // Each group gives one row per member, with the word and the group's size repeated on every
    // row; each member is an index into keywords.
    for (const KeywordGroup& group : groups)
        for (const uint32_t member : group.members)
            addGroupRow(group.word, group.members.size(), keywords[member]);
}

void XlsxWriter::addGroupRow(std::string_view word, size_t size, std::string_view keyword) {
    XlsxState& s = *m_state;
    // The Groups sheet does not go on to a new sheet; rows past its last one are not written.
    if (s.row + 1 >= kSheetRows)
        return;
    ++s.row;
    s.text(0, word);
    s.note(worksheet_write_number(s.sheet, s.row, 1, static_cast<double>(size), nullptr));
    s.text(2, keyword);
}

bool XlsxWriter::close(std::string* error) {
    XlsxState& s = *m_state;
    if (s.workbook == nullptr)
        return true;
    finishSheet();
    // workbook is cleared whatever the result, so the destructor does not close it a second time.
    const lxw_error closed = workbook_close(s.workbook);
    s.workbook = nullptr;
    // The close result goes through note, so an earlier failure is the one reported.
    s.note(closed);
    if (s.failure != LXW_NO_ERROR) {
        *error = std::string("cannot write the workbook: ") + lxw_strerror(s.failure);
        return false;
    }
    return true;
}

CsvToXlsx::CsvToXlsx(std::string path, bool groups) : m_path(std::move(path)), m_groups(groups) {}

void CsvToXlsx::write(std::string_view bytes) {
    m_pending.append(bytes);
    // Each complete line is added to m_record; while the text so far leaves a quote open, the line
    // feed is put back and the next line is joined. A keyword holding a line feed arrives as two
    // lines and is parsed as one.
    size_t start = 0;
    for (size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1) {
        // A keyword may hold a line feed: its quoted field goes on on the next line.
        if (!m_record.empty())
            m_record += '\n';
        m_record.append(m_pending, start, end - start);
        if (RecordParser::opensQuote(m_record))
            continue;
        line(m_record);
        m_record.clear();
    }
    // Bytes after the last line feed stay in m_pending for the next call.
    m_pending.erase(0, start);
}

void CsvToXlsx::line(std::string_view text) {
    Record record;
    const bool isRecord = m_parser.parse(text, record);
    // Only the first error is kept; later lines are still parsed, but no workbook is opened once
    // an error exists.
    if (!m_parser.error().empty() && m_error.empty())
        m_error = m_parser.error();
    // The parser is built for csv, so its kind is known from the start; the workbook opens once
    // the first line is parsed, with the columns the parser has gathered by then.
    if (!m_opened && m_parser.kind() && m_error.empty()) {
        m_opened = m_writer.open(m_path, m_parser.columns(), &m_error);
        if (!m_opened)
            return;
    }
    if (isRecord && m_opened) {
        m_writer.add(record);
        if (m_groups)
            m_keywords.intern(record.keyword);
    }
}

bool CsvToXlsx::finish(std::string* error) {
    // Text left without a final line feed, including a record whose quote never closed, is parsed
    // as one last line.
    if (!m_pending.empty() || !m_record.empty()) {
        if (!m_record.empty())
            m_record += '\n';
        m_record += m_pending;
        line(m_record);
    }
    m_pending.clear();
    m_record.clear();
    if (!m_opened && m_error.empty())
        m_opened = m_writer.open(m_path, Columns{true, false, false}, &m_error);
    if (m_opened && m_groups) {
        // The interner's texts are taken from the second one on, so positions in list are what the
        // groups' members refer to.
        const std::vector<std::string_view> list(m_keywords.texts().begin() + 1,
                                                 m_keywords.texts().end());
        m_writer.addGroups(groupKeywords(list, kMostGroups, kLeastGroupSize), list);
    }
    // A failed close reports its own error; otherwise a parse error that came after the workbook
    // opened still makes finish return false after the file is written.
    if (m_opened && !m_writer.close(error))
        return false;
    if (!m_error.empty()) {
        *error = m_error;
        return false;
    }
    return true;
}

} // namespace lanzhou::report
