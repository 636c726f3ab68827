#include "Records.h"

#include "LineWalker.h"

namespace lanzhou::cli {

RecordWriter::RecordWriter(Format format, Encoding encoding, Text source, std::string market,
                           std::function<void(std::string_view)> write)
    : m_format(format), m_encoding(encoding), m_source(encodeAs(source, encoding)),
      m_market(std::move(market)), m_write(std::move(write)) {}

void RecordWriter::begin() {
    if (m_format != Format::Csv)
        return;
    if (m_encoding == Encoding::Utf8)
        m_write("\xEF\xBB\xBF");
    m_write(m_withModifier ? "keyword,parent,seed,level,source,market,modifier\r\n"
                           : "keyword,parent,seed,level,source,market\r\n");
}

void RecordWriter::answer(const Text& keywords, const Provenance& provenance) {
    if (m_format == Format::Txt) {
        m_write(encodeAs(keywords, m_encoding));
        return;
    }
    const std::string parent = encodeAs(provenance.parent, m_encoding);
    const std::string seed = encodeAs(provenance.seed, m_encoding);
    const std::string level = std::to_string(provenance.level);
    const std::string modifier = encodeAs(provenance.modifier, m_encoding);
    LineWalker lines(keywords);
    for (std::string_view line; lines.next(line);) {
        m_line.clear();
        const std::string keyword = encodeAs(line, m_encoding);
        if (m_format == Format::Csv) {
            csvField(keyword);
            m_line += ',';
            csvField(parent);
            m_line += ',';
            csvField(seed);
            m_line += ',' + level + ',';
            csvField(m_source);
            m_line += ',';
            csvField(m_market);
            if (m_withModifier) {
                m_line += ',';
                csvField(modifier);
            }
            m_line += "\r\n";
        } else {
            m_line += "{\"keyword\":";
            jsonString(keyword);
            m_line += ",\"parent\":";
            jsonString(parent);
            m_line += ",\"seed\":";
            jsonString(seed);
            m_line += ",\"level\":" + level + ",\"source\":";
            jsonString(m_source);
            m_line += ",\"market\":";
            jsonString(m_market);
            if (m_withModifier) {
                m_line += ",\"modifier\":";
                jsonString(modifier);
            }
            m_line += "}\n";
        }
        m_write(m_line);
    }
}

void RecordWriter::csvField(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        m_line += value;
        return;
    }
    m_line += '"';
    for (const char c : value) {
        if (c == '"')
            m_line += '"';
        m_line += c;
    }
    m_line += '"';
}

void RecordWriter::jsonString(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    m_line += '"';
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        // A GBK character's second byte can be a backslash or a quote; it is part of the
        // character, not JSON syntax, so both bytes go out as they are.
        if (m_encoding == Encoding::Gbk && byte >= 0x80 && i + 1 < value.size()) {
            m_line += c;
            m_line += value[++i];
            continue;
        }
        switch (c) {
        case '"':
            m_line += "\\\"";
            break;
        case '\\':
            m_line += "\\\\";
            break;
        case '\n':
            m_line += "\\n";
            break;
        case '\r':
            m_line += "\\r";
            break;
        case '\t':
            m_line += "\\t";
            break;
        default:
            if (byte < 0x20) {
                m_line += "\\u00";
                m_line += kHex[byte >> 4];
                m_line += kHex[byte & 0x0F];
            } else {
                m_line += c;
            }
        }
    }
    m_line += '"';
}

} // namespace lanzhou::cli
