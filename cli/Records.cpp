/*
 * Writes crawl answers as txt, csv or jsonl. Txt passes each answer's keyword block through
 * re-encoded. Csv and jsonl split it into lines and build one record per keyword in a reused line
 * buffer, carrying its provenance plus the fixed source and market. The source is encoded once at
 * construction and the other provenance fields once per answer. begin has to come before the first
 * answer for csv to get its header.
 */
#include "Records.h"

#include "Fields.h"
#include "LineWalker.h"

namespace lanzhou::cli {

RecordWriter::RecordWriter(Format format, Encoding encoding, Text source, std::string market,
                           std::function<void(std::string_view)> write)
    : m_format(format), m_encoding(encoding), m_source(encodeAs(source, encoding)),
      m_market(std::move(market)), m_write(std::move(write)) {}

void RecordWriter::begin() {
    if (m_format != Format::Csv)
        return;
    // Only UTF-8 csv gets the byte-order mark; GBK csv starts directly with the header.
    if (m_encoding == Encoding::Utf8)
        m_write("\xEF\xBB\xBF");
    // The header depends on m_withModifier, which is why includeModifier has to be called before
    // begin.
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
        // m_line is reused for each record, so its storage carries over between lines.
        m_line.clear();
        const std::string keyword = encodeAs(line, m_encoding);
        if (m_format == Format::Csv) {
            csvField(keyword);
            m_line += ',';
            csvField(parent);
            m_line += ',';
            csvField(seed);
            // The level is a plain number and needs no quoting.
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
    AppendCsvField(m_line, value);
}

void RecordWriter::jsonString(std::string_view value) {
    // Tells the JSON escaper which encoding the field bytes are in, matching the encoding they
    // were converted to.
    AppendJsonString(m_line, value, m_encoding == Encoding::Gbk ? JsonBytes::Gbk : JsonBytes::Utf8);
}

} // namespace lanzhou::cli
