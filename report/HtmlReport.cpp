/*
 * Gathers keyword records as interned numbers, then writes them out as one HTML page. `add`
 * interns each record's texts into four separate interners and appends a fixed-width row of seven
 * numbers, also remembering each distinct keyword in order of first appearance. Word groups come
 * either by text through `addGroup` or from `groupKeywords` through `addWordGroups`, and both
 * store text ids. `write` is meant to run after all adds: it streams the policy header, inline
 * style, the JSON data, then the inline script through a `Sink`, which hands the text to the
 * caller in pieces of at least 64 KiB.
 */
#include "HtmlReport.h"

#include "KeywordGroups.h"
#include "RecordWriters.h"
#include "ReportAssets.h"

#include <charconv>
#include <cstring>

namespace lanzhou::report {

namespace {

constexpr size_t kBlockBytes = 1 << 20;
// Output goes to the writer once the buffer passes 64 KiB; the buffer reserves twice that, so
// appending past the threshold between checks rarely reallocates.
constexpr size_t kFlushBytes = 1 << 16;

// Turns a hex digest into standard padded base64, as a CSP hash source names it: hex digit pairs
// become bytes, then each three bytes become four digits. A 64-digit SHA-256 gives 32 bytes, which
// is ten full groups and a two-byte tail, so 44 characters ending in one '='.
std::string base64OfHex(std::string_view hex) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        bytes += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
    }
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// Collects output and hands it on in large pieces.
class Sink {
public:
    explicit Sink(const std::function<void(std::string_view)>& write) : m_write(write) {
        m_buffer.reserve(kFlushBytes * 2);
    }
    // Flushing on destruction writes whatever is left when `write` returns, including the closing
    // tags appended after the last check.
    ~Sink() { flush(); }
    std::string& buffer() { return m_buffer; }
    void maybeFlush() {
        if (m_buffer.size() >= kFlushBytes)
            flush();
    }
    void flush() {
        if (!m_buffer.empty())
            m_write(m_buffer);
        m_buffer.clear();
    }
    void number(uint64_t value) {
        char digits[24];
        // Twenty-four chars hold the at most twenty decimal digits of any uint64_t.
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_buffer.append(digits, end);
    }
    void strings(const std::vector<std::string_view>& texts) {
        m_buffer += '[';
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                m_buffer += ',';
            appendJsonString(m_buffer, texts[i]);
            maybeFlush();
        }
        m_buffer += ']';
    }

private:
    const std::function<void(std::string_view)>& m_write;
    std::string m_buffer;
};

} // namespace

HtmlReport::HtmlReport() = default;

void HtmlReport::noteColumns(const Columns& columns) {
    m_columns.provenance |= columns.provenance;
    m_columns.market |= columns.market;
    m_columns.modifier |= columns.modifier;
}

void HtmlReport::add(const Record& record) {
    const uint32_t keyword = m_texts.intern(record.keyword);
    if (keyword >= m_isKeyword.size())
        m_isKeyword.resize(keyword + 1 + keyword / 2, false);
    if (!m_isKeyword[keyword]) {
        m_isKeyword[keyword] = true;
        m_keywordOrder.push_back(keyword);
    }
    // A record is stored as these seven numbers in this order. Texts, sources, markets and
    // modifiers use separate interners, so record 2's source is the id at m_rows[2*7+4] =
    // m_rows[18], and it indexes the sources list that `write` emits.
    const uint32_t row[kRowWidth] = {keyword,
                                     m_texts.intern(record.parent),
                                     m_texts.intern(record.seed),
                                     static_cast<uint32_t>(record.level),
                                     m_sources.intern(record.source),
                                     m_markets.intern(record.market),
                                     m_modifiers.intern(record.modifier)};
    m_rows.insert(m_rows.end(), row, row + kRowWidth);
}

void HtmlReport::addFailed(std::string_view keyword, std::string_view reason) {
    m_failed.emplace_back(keyword, reason);
}

void HtmlReport::addGroup(std::string_view word, const std::vector<std::string_view>& keywords) {
    std::vector<uint32_t> ids;
    ids.reserve(keywords.size());
    for (const std::string_view keyword : keywords)
        if (const uint32_t id = m_texts.find(keyword); id != 0)
            ids.push_back(id);
    m_groups.emplace_back(std::string(word), std::move(ids));
    // Marks that grouping ran, so `write` emits an empty list rather than null when no group came
    // out.
    m_groupsMade = true;
}

void HtmlReport::addWordGroups(size_t most, size_t minCount) {
    for (KeywordGroup& group : groupKeywords(keywords(), most, minCount)) {
        // groupKeywords numbers members by position in keywords(), which follows m_keywordOrder,
        // so position 3 becomes m_keywordOrder[3], the same text id that addGroup would store.
        for (uint32_t& member : group.members)
            member = m_keywordOrder[member];
        m_groups.emplace_back(std::move(group.word), std::move(group.members));
    }
    m_groupsMade = true;
}

std::vector<std::string_view> HtmlReport::keywords() const {
    std::vector<std::string_view> out;
    out.reserve(m_keywordOrder.size());
    for (const uint32_t id : m_keywordOrder)
        out.push_back(m_texts.texts()[id]);
    return out;
}

std::string contentSecurityPolicy() {
    return "default-src 'none'; script-src 'sha256-" + base64OfHex(kPageScriptSha256) +
           "'; style-src 'sha256-" + base64OfHex(kPageStyleSha256) +
           "'; img-src data:; base-uri 'none'; form-action 'none'";
}

void HtmlReport::write(const ReportInfo& info,
                       const std::function<void(std::string_view)>& write) const {
    Sink out(write);
    std::string& b = out.buffer();
    b += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    b += contentSecurityPolicy();
    b += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<title>lanzhou 关键词报告</title>\n<style>";
    b += kPageStyle;
    b += "</style>\n</head>\n<body>\n<noscript>这份报告需要启用 JavaScript 才能显示。"
         "This report needs JavaScript.</noscript>\n"
         "<script type=\"application/json\" id=\"report-data\">{\"meta\":{\"inputs\":";
    std::vector<std::string_view> inputs(info.inputs.begin(), info.inputs.end());
    out.strings(inputs);
    b += ",\"generated\":";
    appendJsonString(b, info.generated);
    b += ",\"crawled\":";
    appendJsonString(b, info.crawled);
    b += "},\"columns\":{\"provenance\":";
    b += m_columns.provenance ? "true" : "false";
    b += ",\"market\":";
    b += m_columns.market ? "true" : "false";
    b += ",\"modifier\":";
    b += m_columns.modifier ? "true" : "false";
    b += "},\"sources\":";
    // Each interner's list starts with its id-0 empty text, so an id column of a row indexes its
    // list directly and 0 reads as empty.
    out.strings(m_sources.texts());
    b += ",\"markets\":";
    out.strings(m_markets.texts());
    b += ",\"modifiers\":";
    out.strings(m_modifiers.texts());
    b += ",\"texts\":";
    out.strings(m_texts.texts());
    b += ",\"rows\":[";
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (i > 0)
            b += ',';
        out.number(m_rows[i]);
        // Checks the size only every 1024 numbers; at most eleven bytes each (ten digits and a
        // comma), so the buffer overshoots the threshold by at most about 11 KiB.
        if ((i & 1023) == 0)
            out.maybeFlush();
    }
    b += "],\"failed\":[";
    for (size_t i = 0; i < m_failed.size(); ++i) {
        if (i > 0)
            b += ',';
        b += '[';
        appendJsonString(b, m_failed[i].first);
        b += ',';
        appendJsonString(b, m_failed[i].second);
        b += ']';
        out.maybeFlush();
    }
    b += "],\"groups\":";
    // null tells the page that no grouping was done; [] tells it that grouping was done and found
    // nothing.
    if (m_groups.empty() && !m_groupsMade)
        b += "null";
    else {
        b += '[';
        for (size_t g = 0; g < m_groups.size(); ++g) {
            if (g > 0)
                b += ',';
            b += '[';
            appendJsonString(b, m_groups[g].first);
            b += ",[";
            for (size_t i = 0; i < m_groups[g].second.size(); ++i) {
                if (i > 0)
                    b += ',';
                out.number(m_groups[g].second[i]);
            }
            b += "]]";
            out.maybeFlush();
        }
        b += ']';
    }
    b += "}</script>\n<script>";
    b += kPageScript;
    b += "</script>\n</body>\n</html>\n";
}

} // namespace lanzhou::report
