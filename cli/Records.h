#pragma once

#include "Encoding.h"
#include "Text.h"

#include <functional>
#include <string>
#include <string_view>

namespace lanzhou::cli {

/// The forms a crawl's results can be written in.
enum class Format { Txt, Csv, Jsonl, Xlsx };

/// Where one answer's keywords came from.
struct Provenance {
    /// The keyword whose answer gave them.
    const Text& parent;
    /// The first-level keyword they descend from.
    const Text& seed;
    /// The level whose answer gave them, 1 to the depth.
    int level;
    /// The modifier pattern the parent was asked with ("{}" form, GBK); empty for the parent
    /// itself.
    std::string_view modifier = {};
};

/// Turns answers into the bytes of one output format and hands them to `write`: txt is the
/// answers' keywords exactly as the window appends them; csv and jsonl give one record per line
/// of those keywords with its provenance, the source and the market (xlsx is written from the
/// csv form).
class RecordWriter {
public:
    /// `source` is the source as the user gave it, in GBK; `market` is written as it is
    /// ("zh-CN/CN", empty for none).
    RecordWriter(Format format, Encoding encoding, Text source, std::string market,
                 std::function<void(std::string_view)> write);

    /// Adds a last column, `modifier`, to csv and jsonl records; call before `begin`.
    void includeModifier() { m_withModifier = true; }
    /// Writes what comes before the first record: the byte-order mark and header of csv.
    void begin();
    /// Writes one answer's keywords (each followed by CR LF, as the extraction gives them).
    void answer(const Text& keywords, const Provenance& provenance);

private:
    void csvField(std::string_view value);
    void jsonString(std::string_view value);

    Format m_format;
    Encoding m_encoding;
    std::string m_source;
    std::string m_market;
    bool m_withModifier = false;
    std::function<void(std::string_view)> m_write;
    std::string m_line;
};

} // namespace lanzhou::cli
