/*
 * Writes groups of keywords as txt, csv or jsonl through the caller's write callback, converting
 * GBK to UTF-8 when asked. Calls must run begin, then for each group group(), its member() calls
 * and endGroup(). group() stores the encoded name and count, which csv repeats on every member
 * row. It also resets the first-member flag that jsonl needs for its commas. Each call builds its
 * output in m_line and writes it in one piece.
 */
#include "GroupWriter.h"

#include "Fields.h"
#include "Gbk.h"

namespace lanzhou {

GroupWriter::GroupWriter(GroupFormat format, bool utf8, std::string kind,
                         std::function<void(std::string_view)> write)
    : m_format(format), m_utf8(utf8), m_kind(std::move(kind)), m_write(std::move(write)) {}

std::string GroupWriter::encode(std::string_view text) const {
    return m_utf8 ? gbkToUtf8(text) : std::string(text);
}

void GroupWriter::begin() {
    if (m_format != GroupFormat::Csv)
        return;
    // UTF-8 csv starts with a byte-order mark; the header's first column takes the kind's name.
    if (m_utf8)
        m_write("\xEF\xBB\xBF");
    m_write(m_kind + ",count,keyword\r\n");
}

void GroupWriter::group(std::string_view name, size_t count) {
    m_name = encode(name);
    m_count = std::to_string(count);
    m_firstMember = true;
    m_line.clear();
    // Csv writes nothing here; a group "a" of 2 shows up only as member rows like a,2,x.
    if (m_format == GroupFormat::Txt) {
        m_line += m_name + " (" + m_count + ")\r\n";
        m_write(m_line);
    } else if (m_format == GroupFormat::Jsonl) {
        m_line += "{\"" + m_kind + "\":";
        jsonString(m_name);
        m_line += ",\"count\":" + m_count + ",\"keywords\":[";
        m_write(m_line);
    }
}

void GroupWriter::member(std::string_view keyword) {
    m_line.clear();
    const std::string text = encode(keyword);
    switch (m_format) {
    case GroupFormat::Txt:
        m_line += "  " + text + "\r\n";
        break;
    case GroupFormat::Csv:
        csvField(m_name);
        m_line += ',' + m_count + ',';
        csvField(text);
        m_line += "\r\n";
        break;
    case GroupFormat::Jsonl:
        // The comma goes before every member but the first. A group with no members closes as
        // "[]}".
        if (!m_firstMember)
            m_line += ',';
        jsonString(text);
        break;
    }
    m_firstMember = false;
    m_write(m_line);
}

void GroupWriter::endGroup() {
    if (m_format == GroupFormat::Jsonl)
        m_write("]}\n");
}

void GroupWriter::csvField(std::string_view value) {
    AppendCsvField(m_line, value);
}

void GroupWriter::jsonString(std::string_view value) {
    AppendJsonString(m_line, value, m_utf8 ? JsonBytes::Utf8 : JsonBytes::Gbk);
}

} // namespace lanzhou
