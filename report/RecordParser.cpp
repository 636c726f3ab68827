/*
 * Turns input lines, one call per line, into Records for list, csv or JSON-lines input. The kind
 * is either given or found from the first non-blank line, which for csv is the header that maps
 * field names to columns. Each line is first made UTF-8: once a line fails as UTF-8, it and every
 * later non-ASCII line are read as GBK. A record's views point into the caller's line, m_converted
 * or m_scratch, so a record holds only until the next parse. parse returns false with m_error
 * empty for a skipped line and set for a bad one.
 */
#include "RecordParser.h"

#include "Gbk.h"
#include "Utf8.h"

namespace lanzhou::report {

namespace {

// Matched against csv header cells and JSON keys; a name's position here is the field index used
// by m_csvIndex and the switches below.
constexpr std::string_view kFieldNames[] = {"keyword", "parent", "seed",    "level",
                                            "source",  "market", "modifier"};

bool isAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Splits a csv line into cells; quoted cells are unquoted into `scratch`, which must have room
// for the whole line so that earlier cells stay where they are.
bool splitCsv(std::string_view line, std::vector<std::string_view>& cells, std::string& scratch) {
    // Example: `a,"x""y",` gives a, x"y and an empty last cell, and an empty line gives one empty
    // cell. Unquoted cells are views into `line`; quoted ones are views into `scratch`.
    cells.clear();
    size_t at = 0;
    for (;;) {
        if (at < line.size() && line[at] == '"') {
            const size_t start = scratch.size();
            ++at;
            for (;;) {
                if (at >= line.size())
                    return false;
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        scratch += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                scratch += line[at++];
            }
            cells.push_back(std::string_view(scratch).substr(start));
            // Text between a closing quote and the next comma, as in `"a"b`, fails the line, just
            // as a quote that never closes does.
            if (at < line.size() && line[at] != ',')
                return false;
        } else {
            const size_t comma = line.find(',', at);
            const size_t end = comma == std::string_view::npos ? line.size() : comma;
            cells.push_back(line.substr(at, end - at));
            at = end;
        }
        if (at >= line.size())
            return true;
        ++at; // the comma
    }
}

struct JsonCursor {
    std::string_view text;
    size_t at = 0;

    void skipSpace() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r'))
            ++at;
    }
    bool take(char c) {
        skipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
};

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Needs four hex digits at the cursor and leaves the cursor past the digits it read, even on
// failure.
bool readHex4(JsonCursor& c, char32_t& value) {
    if (c.at + 4 > c.text.size())
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(c.text[c.at++]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// Reads a JSON string at the cursor (after its opening quote) into `out`.
bool readJsonString(JsonCursor& c, std::string& out) {
    for (;;) {
        // Copies each run up to the next quote or backslash in one append; a line with no closing
        // quote fails.
        const size_t plain = c.text.find_first_of("\"\\", c.at);
        if (plain == std::string_view::npos)
            return false;
        out.append(c.text.substr(c.at, plain - c.at));
        c.at = plain + 1;
        if (c.text[plain] == '"')
            return true;
        if (c.at >= c.text.size())
            return false;
        const char escape = c.text[c.at++];
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out += escape;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            char32_t unit = 0;
            if (!readHex4(c, unit))
                return false;
            if (unit >= 0xD800 && unit < 0xDC00 && c.at + 1 < c.text.size() &&
                c.text[c.at] == '\\' && c.text[c.at + 1] == 'u') {
                const size_t back = c.at;
                c.at += 2;
                char32_t low = 0;
                if (readHex4(c, low) && low >= 0xDC00 && low < 0xE000) {
                    AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    break;
                }
                c.at = back;
            }
            // A lone surrogate, high or low, becomes U+FFFD, so no surrogate code point reaches
            // the output.
            AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? U'\uFFFD' : unit);
            break;
        }
        default:
            return false;
        }
    }
}

} // namespace

// Only 1 to 6 plain digits count, so the value stays within 999999; anything else, such as "-1",
// "1.5" or "", gives 0.
int parseLevel(std::string_view text) {
    int level = 0;
    if (text.empty() || text.size() > 6)
        return 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        level = level * 10 + (c - '0');
    }
    return level;
}

RecordParser::RecordParser(std::optional<InputKind> kind) : m_kind(kind) {
    // -1 marks a field that has no csv column.
    for (int& index : m_csvIndex)
        index = -1;
}

// Counts every quote. A doubled quote inside a field adds two and keeps the parity, so `a,"b""c`,
// with three quotes, reports an open quote.
bool RecordParser::opensQuote(std::string_view line) {
    size_t quotes = 0;
    for (const char c : line)
        quotes += c == '"';
    return quotes % 2 == 1;
}

bool RecordParser::fail(const std::string& problem) {
    m_error = "line " + std::to_string(m_line) + ": " + problem;
    return false;
}

std::string_view RecordParser::toUtf8(std::string_view line) {
    if (isAscii(line))
        return line;
    // Valid UTF-8 is accepted as it is only until the first GBK line; after that, a non-ASCII line
    // that happens to be valid UTF-8 is still read as GBK.
    if (!m_gbk && IsValidUtf8(line))
        return line;
    // GBK's invalid bytes come out as reserved code points, so the result is always UTF-8.
    m_gbk = true;
    m_converted = gbkToUtf8(line);
    return m_converted;
}

bool RecordParser::parse(std::string_view line, Record& record) {
    ++m_line;
    m_error.clear();
    // A UTF-8 byte order mark is dropped only from the first line.
    if (m_line == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Blank lines before the first content line are skipped. That line then settles the kind and,
    // for csv, is the header, so it yields no record.
    if (!m_headerDone) {
        if (isBlank(line))
            return false;
        m_headerDone = true;
        if (!m_kind) {
            const size_t start = line.find_first_not_of(" \t");
            // A '{' first means JSON lines. Otherwise a line with a comma and a keyword column is
            // the csv header and is consumed, and any other line, commas and all, becomes a list
            // keyword.
            if (line[start] == '{')
                m_kind = InputKind::Jsonl;
            else if (line.find(',') != std::string_view::npos && header(line))
                return false;
            else
                m_kind = InputKind::List;
        } else if (*m_kind == InputKind::Csv) {
            if (!header(line))
                return fail("no keyword column in the csv header");
            return false;
        }
    }
    if (isBlank(line))
        return false;
    const std::string_view text = toUtf8(line);
    record = Record{};
    switch (*m_kind) {
    case InputKind::List:
        record.keyword = text;
        return true;
    case InputKind::Csv:
        return csvRecord(text, record);
    case InputKind::Jsonl:
        return jsonRecord(text, record);
    }
    return false;
}

bool RecordParser::header(std::string_view line) {
    m_scratch.clear();
    // Reserving the line's length keeps scratch from reallocating, since unquoted text is never
    // longer than the line, so views into it taken for earlier cells stay valid.
    m_scratch.reserve(line.size());
    if (!splitCsv(line, m_cells, m_scratch))
        return false;
    for (size_t cell = 0; cell < m_cells.size(); ++cell) {
        std::string_view name = m_cells[cell];
        // Header names are trimmed of spaces; when a name repeats, the first column with it wins.
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        for (int field = 0; field < kFieldCount; ++field)
            if (name == kFieldNames[field] && m_csvIndex[field] < 0)
                m_csvIndex[field] = static_cast<int>(cell);
    }
    // Without a keyword column the line is not a header: with no kind set it becomes a list
    // keyword, and for declared csv it is an error.
    if (m_csvIndex[kKeyword] < 0)
        return false;
    m_kind = InputKind::Csv;
    // Either parent or seed is enough to show the provenance columns.
    m_columns.provenance = m_csvIndex[kParent] >= 0 || m_csvIndex[kSeed] >= 0;
    m_columns.market = m_csvIndex[kMarket] >= 0;
    m_columns.modifier = m_csvIndex[kModifier] >= 0;
    return true;
}

bool RecordParser::csvRecord(std::string_view line, Record& record) {
    if (m_csvIndex[kKeyword] < 0)
        return fail("no keyword column in the csv header");
    m_scratch.clear();
    m_scratch.reserve(line.size());
    if (!splitCsv(line, m_cells, m_scratch))
        return fail("a quoted csv field does not end");
    // A row shorter than the header leaves its missing fields empty: with the header
    // keyword,level, the row `foo` gives keyword foo and level 0.
    const auto cell = [this](Field field) -> std::string_view {
        const int index = m_csvIndex[field];
        return index >= 0 && static_cast<size_t>(index) < m_cells.size() ? m_cells[index]
                                                                         : std::string_view();
    };
    record.keyword = cell(kKeyword);
    record.parent = cell(kParent);
    record.seed = cell(kSeed);
    record.level = parseLevel(cell(kLevel));
    record.source = cell(kSource);
    record.market = cell(kMarket);
    record.modifier = cell(kModifier);
    return true;
}

bool RecordParser::jsonRecord(std::string_view line, Record& record) {
    m_scratch.clear();
    // As for csv, the reserve keeps earlier value views into m_scratch in place, because unescaped
    // text is never longer than the line.
    m_scratch.reserve(line.size());
    JsonCursor c{line};
    if (!c.take('{'))
        return fail("not a JSON object");
    const bool first = m_line == 1 || !m_columns.provenance;
    bool hasKeyword = false;
    if (!c.take('}')) {
        do {
            if (!c.take('"'))
                return fail("a JSON key is not a string");
            const size_t keyStart = m_scratch.size();
            if (!readJsonString(c, m_scratch))
                return fail("a JSON string does not end");
            const std::string_view key = std::string_view(m_scratch).substr(keyStart);
            int field = kFieldCount;
            // A key that matches no name leaves kFieldCount and is ignored by the switch; a key
            // that repeats overwrites the earlier value.
            for (int f = 0; f < kFieldCount; ++f)
                if (key == kFieldNames[f])
                    field = f;
            // Once matched, the key's bytes are no longer needed, so they are dropped and the
            // value is written where the key stood.
            m_scratch.resize(keyStart);
            if (!c.take(':'))
                return fail("a JSON key has no value");
            c.skipSpace();
            std::string_view value;
            if (c.at < line.size() && line[c.at] == '"') {
                ++c.at;
                const size_t start = m_scratch.size();
                if (!readJsonString(c, m_scratch))
                    return fail("a JSON string does not end");
                value = std::string_view(m_scratch).substr(start);
            } else {
                // A bare value runs to the next comma, brace, space or tab, as in `"level":3}`. An
                // empty one fails, and so does one holding a bracket, brace or quote, as not flat.
                const size_t end = line.find_first_of(",} \t", c.at);
                if (end == std::string_view::npos || end == c.at)
                    return fail("a JSON value is missing or not flat");
                value = line.substr(c.at, end - c.at);
                if (value.find_first_of("[{\"") != std::string_view::npos)
                    return fail("a JSON value is not flat");
                // null counts as present but empty; for the keyword, hasKeyword still becomes
                // true.
                if (value == "null")
                    value = {};
                c.at = end;
            }
            switch (field) {
            case kKeyword:
                record.keyword = value;
                hasKeyword = true;
                break;
            case kParent:
                record.parent = value;
                break;
            case kSeed:
                record.seed = value;
                break;
            case kLevel:
                record.level = parseLevel(value);
                break;
            case kSource:
                record.source = value;
                break;
            case kMarket:
                record.market = value;
                break;
            case kModifier:
                record.modifier = value;
                break;
            default:
                break;
            }
            if (first) {
                m_columns.provenance |= field == kParent || field == kSeed;
                m_columns.market |= field == kMarket;
                m_columns.modifier |= field == kModifier;
            }
        } while (c.take(','));
        if (!c.take('}'))
            return fail("a JSON object does not end");
    }
    c.skipSpace();
    // Only spaces, tabs and CR may follow the closing brace.
    if (c.at != line.size())
        return fail("text after the JSON object");
    if (!hasKeyword)
        return fail("a JSON record without a keyword");
    return true;
}

} // namespace lanzhou::report
