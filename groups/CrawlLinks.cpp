/*
 * Reads crawl records, csv with a header or jsonl, and keeps only each record's keyword and
 * parent, converted to GBK. ReadCrawlLinks picks the encoding once for the whole input and drops a
 * byte-order mark. The first byte that is not CR or LF picks the format: '{' means jsonl, anything
 * else csv. A RecordReader walks the bytes with one cursor and a line counter that the error
 * messages quote. Its csvRow and jsonObject each consume one record with its line end, and
 * skipBlankLines runs between records. Fields come back in the file's own encoding and are
 * converted afterwards.
 */
#include "CrawlLinks.h"

#include "Gbk.h"
#include "Utf8.h"

namespace lanzhou {

namespace {

// Reads fields and objects byte by byte: in GBK no second byte is a quote, a comma or a line
// end, and the writer escapes JSON byte by byte, so unescaping byte by byte restores it.
class RecordReader {
public:
    // Keeps a view, so the bytes must outlive the reader.
    RecordReader(std::string_view bytes, bool utf8) : m_bytes(bytes), m_utf8(utf8) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    size_t line() const { return m_line; }

    // One csv row's fields; false at the end of the input.
    bool csvRow(std::vector<std::string>& fields) {
        fields.clear();
        if (atEnd())
            return false;
        ++m_line;
        for (;;) {
            std::string field;
            // A quoted field runs to its closing quote, or to the end of input if none comes. ""
            // inside it gives one quote. Bytes after the closing quote are added up to the
            // separator, so "ab"c reads as abc.
            if (peek() == '"') {
                ++m_pos;
                for (; !atEnd(); ++m_pos) {
                    const char c = m_bytes[m_pos];
                    if (c == '"' && peek(1) == '"') {
                        field += '"';
                        ++m_pos;
                    } else if (c == '"') {
                        ++m_pos;
                        break;
                    } else {
                        m_line += c == '\n';
                        field += c;
                    }
                }
            }
            while (!atEnd() && peek() != ',' && peek() != '\r' && peek() != '\n')
                field += m_bytes[m_pos++];
            fields.push_back(std::move(field));
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            // CR LF, a lone LF, a lone CR or the end of input each end the row.
            if (peek() == '\r')
                ++m_pos;
            if (peek() == '\n')
                ++m_pos;
            return true;
        }
    }

    // One line's JSON object of strings, numbers, true, false and null; false when it is not one.
    bool jsonObject(std::vector<std::pair<std::string, std::string>>& members) {
        members.clear();
        ++m_line;
        skipSpace();
        if (peek() != '{')
            return false;
        ++m_pos;
        skipSpace();
        // An empty object is accepted here; the caller reports it as having no keyword.
        if (peek() == '}') {
            ++m_pos;
            return lineEnd();
        }
        for (;;) {
            std::string key;
            std::string value;
            skipSpace();
            if (!jsonString(key))
                return false;
            skipSpace();
            if (peek() != ':')
                return false;
            ++m_pos;
            skipSpace();
            if (peek() == '"') {
                if (!jsonString(value))
                    return false;
            } else {
                // A value that is not a string is kept as its raw characters, so true stays "true"
                // and -1.5e3 stays "-1.5e3". An array or nested object leaves value empty and
                // fails.
                while (!atEnd() && std::string_view("-+.0123456789eEtruefalsn").find(peek()) !=
                                       std::string_view::npos)
                    value += m_bytes[m_pos++];
                if (value.empty())
                    return false;
            }
            members.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() != '}')
                return false;
            ++m_pos;
            return lineEnd();
        }
    }

    void skipBlankLines() {
        while (peek() == '\r' || peek() == '\n') {
            m_line += peek() == '\n';
            ++m_pos;
        }
    }

private:
    char peek(size_t ahead = 0) const {
        return m_pos + ahead < m_bytes.size() ? m_bytes[m_pos + ahead] : '\0';
    }

    void skipSpace() {
        while (peek() == ' ' || peek() == '\t')
            ++m_pos;
    }

    // Only spaces, tabs and an optional CR may follow the closing brace, then LF or the end. "{}x"
    // and a lone CR followed by other bytes both fail.
    bool lineEnd() {
        skipSpace();
        if (peek() == '\r')
            ++m_pos;
        if (atEnd())
            return true;
        if (peek() != '\n')
            return false;
        ++m_pos;
        return true;
    }

    // Takes exactly four hex digits of either case and advances past them; the value is at most
    // 0xFFFF.
    bool hex4(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
            value = value * 16 + digit;
            ++m_pos;
        }
        return true;
    }

    // A \u escape, with a surrogate pair's second half, in the file's own encoding.
    bool unicodeEscape(std::string& out) {
        uint32_t code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            m_pos += 2;
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (m_utf8)
            AppendUtf8(out, static_cast<char32_t>(code));
        else
            out += Utf32ToGbk(std::u32string(1, static_cast<char32_t>(code)));
        return true;
    }

    // A raw LF inside a string fails, which keeps each object on one line. Input that ends before
    // the closing quote also fails.
    bool jsonString(std::string& out) {
        if (peek() != '"')
            return false;
        for (++m_pos; !atEnd(); ++m_pos) {
            const char c = m_bytes[m_pos];
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c == '\n')
                return false;
            // A GBK character's second byte may be a backslash: it is no escape.
            if (!m_utf8 && static_cast<unsigned char>(c) >= 0x80 && m_pos + 1 < m_bytes.size()) {
                out += c;
                out += m_bytes[++m_pos];
                continue;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            ++m_pos;
            switch (peek()) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case '"':
            case '\\':
            case '/':
                out += peek();
                break;
            case 'u':
                // unicodeEscape leaves the cursor past the four digits. Stepping back one lets the
                // loop's ++m_pos land on the next byte. The other escapes leave the cursor on the
                // escape letter, which the loop then steps past.
                ++m_pos;
                if (!unicodeEscape(out))
                    return false;
                --m_pos;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    std::string_view m_bytes;
    bool m_utf8;
    size_t m_pos = 0;
    size_t m_line = 0;
};

bool isAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::optional<std::vector<CrawlLink>> ReadCrawlLinks(std::string_view bytes, std::string* error) {
    // Checked before the byte-order mark is dropped, so a file with a mark counts as UTF-8. An
    // all-ASCII file counts as GBK, which reads the same bytes the same way.
    const bool utf8 = IsValidUtf8(bytes) && !isAscii(bytes);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // In GBK mode each field is taken as the bytes it has.
    const auto toGbk = [utf8](std::string field) {
        return utf8 ? Utf32ToGbk(Utf8ToUtf32(field)) : Text(std::move(field));
    };
    std::vector<CrawlLink> links;
    RecordReader reader(bytes, utf8);
    reader.skipBlankLines();
    // An empty crawl has no records, not even a header.
    if (reader.atEnd())
        return links;
    // The reader stands on a byte that is not CR or LF, so find_first_not_of cannot return npos
    // here. A leading space before '{' sends the input down the csv path.
    if (bytes.substr(bytes.find_first_not_of("\r\n"), 1) == "{") {
        std::vector<std::pair<std::string, std::string>> members;
        for (; !reader.atEnd(); reader.skipBlankLines()) {
            if (!reader.jsonObject(members)) {
                *error = "line " + std::to_string(reader.line()) + " is not a JSON object";
                return std::nullopt;
            }
            CrawlLink link;
            bool hasKeyword = false;
            // Other members are ignored. When a key repeats, its last value wins; a missing parent
            // stays empty.
            for (auto& [key, value] : members) {
                if (key == "keyword") {
                    link.keyword = toGbk(std::move(value));
                    hasKeyword = true;
                } else if (key == "parent") {
                    link.parent = toGbk(std::move(value));
                }
            }
            if (!hasKeyword) {
                *error = "line " + std::to_string(reader.line()) + " has no keyword";
                return std::nullopt;
            }
            links.push_back(std::move(link));
        }
        return links;
    }

    std::vector<std::string> fields;
    size_t keywordColumn = std::string::npos;
    size_t parentColumn = std::string::npos;
    // The first row is the header, whatever it holds; columns are matched by exact name, and a
    // repeated name keeps its last column.
    if (reader.csvRow(fields))
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i] == "keyword")
                keywordColumn = i;
            else if (fields[i] == "parent")
                parentColumn = i;
        }
    if (keywordColumn == std::string::npos || parentColumn == std::string::npos) {
        *error = "not crawl records with provenance: csv needs keyword and parent columns, jsonl "
                 "one object per line";
        return std::nullopt;
    }
    for (reader.skipBlankLines(); reader.csvRow(fields); reader.skipBlankLines()) {
        // Extra fields are ignored. With the header keyword,parent the indexes are 0 and 1, so a
        // row with one field fails.
        if (fields.size() <= std::max(keywordColumn, parentColumn)) {
            *error = "line " + std::to_string(reader.line()) + " has too few fields";
            return std::nullopt;
        }
        links.push_back(
            {toGbk(std::move(fields[keywordColumn])), toGbk(std::move(fields[parentColumn]))});
    }
    return links;
}

} // namespace lanzhou
