/*
 * Splits a crawl's seed list into shards by a fixed hash and joins the shards' record outputs back
 * into one. ShardOf places a seed, SeedsOfShard picks one shard's seed lines, and ParseShard reads
 * a "K/N" argument. MergeShards reads each part through readPart, which sends it to readJsonl or
 * readCsv; these cut the part into record views, each paired with the seed it names in GBK. The
 * views point into the parts' own bytes, so the parts must outlive the merge, and records are
 * regrouped in the seed list's order before anything is written.
 */
#include "Shard.h"

#include "Gbk.h"
#include "LineWalker.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace lanzhou {

namespace {

// A csv part that starts with this mark has its seed fields converted from UTF-8; without it they
// are taken as GBK already.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Largest shard count ParseShard accepts; with at most seven digits per number the parse cannot
// overflow before this check.
constexpr size_t kMostShards = 1'000'000;

// Empty marks a part with no bytes, which sets no form and is skipped when parts are compared.
enum class Form { Empty, Csv, Jsonl };

// One part read: the bytes before its first record (csv: byte-order mark and header) and each
// record's bytes with the seed it names, in GBK.
struct ReadPart {
    Form form = Form::Empty;
    // Empty for jsonl; MergeShards writes the first non-empty part's prefix once and requires
    // every other part's to be equal byte for byte.
    std::string_view prefix;
    std::vector<std::pair<std::string_view, Text>> records;
};

// Converting UTF-8 seeds lets them be looked up among the GBK seed lines; GBK csv fields pass
// through as they are.
Text toGbk(std::string field, bool utf8) {
    return utf8 ? Utf32ToGbk(Utf8ToUtf32(field)) : Text(std::move(field));
}

// Where the csv record starting at `start` ends, after its line end; quoted fields may hold line
// ends. In GBK no second byte is a quote, a comma or a line end, so bytes can be read one by one.
size_t csvRecordEnd(std::string_view bytes, size_t start) {
    bool quoted = false;
    for (size_t i = start; i < bytes.size(); ++i) {
        // A doubled quote inside a quoted field toggles twice and so leaves the state unchanged.
        if (bytes[i] == '"')
            quoted = !quoted;
        else if (bytes[i] == '\n' && !quoted)
            return i + 1;
    }
    // With no line end outside quotes the record runs to the end of the bytes, and readCsv then
    // rejects it for lacking a newline.
    return bytes.size();
}

// The fields of one csv record, unquoted.
std::vector<std::string> csvFields(std::string_view record) {
    if (record.ends_with("\r\n"))
        record.remove_suffix(2);
    else if (record.ends_with('\n'))
        record.remove_suffix(1);
    // Starting with one empty field means an empty record still yields one field, so
    // header.front() in readCsv always exists.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        // Inside quotes a doubled quote is one literal quote: a,"b,""c""" gives the two fields a
        // and b,"c".
        if (c == '"' && quoted && i + 1 < record.size() && record[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool readCsv(const ShardOutput& part, ReadPart& read, std::string* error) {
    const std::string_view bytes = part.bytes;
    const bool utf8 = bytes.starts_with(kBom);
    const size_t headerStart = utf8 ? kBom.size() : 0;
    const size_t headerEnd = csvRecordEnd(bytes, headerStart);
    const std::vector<std::string> header =
        csvFields(bytes.substr(headerStart, headerEnd - headerStart));
    // Stays header.size() when no column is named seed; when several are, the last one wins.
    size_t seedColumn = header.size();
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == "seed")
            seedColumn = i;
    // Besides a seed column, the first column must be named keyword.
    if (seedColumn == header.size() || header.front() != "keyword") {
        *error = part.name + " is not crawl records: its csv header has no keyword and seed";
        return false;
    }
    read.form = Form::Csv;
    // The prefix keeps the mark and the header with its line end, so the merged output starts
    // exactly as each part does.
    read.prefix = bytes.substr(0, headerEnd);
    size_t line = 1;
    for (size_t start = headerEnd; start < bytes.size();) {
        const size_t end = csvRecordEnd(bytes, start);
        const std::string_view record = bytes.substr(start, end - start);
        ++line;
        std::vector<std::string> fields = csvFields(record);
        // A field count different from the header's, or a final record without a line end, rejects
        // the whole part; the message counts records from 1, not counting the header.
        if (fields.size() != header.size() || !record.ends_with('\n')) {
            *error = part.name + " record " + std::to_string(line - 1) +
                     " is not a whole csv record of " + std::to_string(header.size()) + " fields";
            return false;
        }
        read.records.emplace_back(record, toGbk(std::move(fields[seedColumn]), utf8));
        start = end;
    }
    return true;
}

bool readJsonl(const ShardOutput& part, ReadPart& read, std::string* error) {
    read.form = Form::Jsonl;
    const std::string_view bytes = part.bytes;
    size_t number = 0;
    for (size_t start = 0; start < bytes.size();) {
        const size_t newline = bytes.find('\n', start);
        const size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        const std::string_view record = bytes.substr(start, end - start);
        start = end;
        ++number;
        // With exceptions off, bad json parses to a discarded value, which is_object rejects like
        // any non-object line.
        const nlohmann::json object = nlohmann::json::parse(record, nullptr, false);
        // A last line without a newline is refused too, since records are written back to back and
        // it would run into the next one.
        if (!object.is_object() || !object.contains("seed") || !object["seed"].is_string() ||
            !record.ends_with('\n')) {
            *error = part.name + " line " + std::to_string(number) +
                     " is not a crawl record with a seed";
            return false;
        }
        read.records.emplace_back(record, toGbk(object["seed"].get<std::string>(), true));
    }
    return true;
}

bool readPart(const ShardOutput& part, ReadPart& read, std::string* error) {
    const std::string_view bytes = part.bytes;
    if (bytes.empty())
        return true;
    // Only the first byte decides: a part starting with a brace is jsonl, anything else is tried
    // as csv, whose header check rejects bytes that are not crawl records.
    if (bytes.front() == '{')
        return readJsonl(part, read, error);
    return readCsv(part, read, error);
}

} // namespace

size_t ShardOf(std::string_view seed, size_t count) {
    // FNV-1a: fixed, so a seed falls in the same shard wherever and whenever it is asked.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : seed)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // A count of 0 is taken as 1, putting every seed in shard 0 instead of dividing by zero.
    return static_cast<size_t>(hash % (count == 0 ? 1 : count));
}

Text SeedsOfShard(std::string_view seeds, size_t index, size_t count) {
    Text chosen;
    LineWalker lines(seeds);
    for (std::string_view line; lines.next(line);) {
        // index counts from 0 here, while ParseShard gives K counting from 1.
        if (line.empty() || ShardOf(line, count) != index)
            continue;
        chosen += line;
        chosen += "\r\n";
    }
    return chosen;
}

std::optional<std::pair<size_t, size_t>> ParseShard(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<size_t> {
        if (digits.empty() || digits.size() > 7)
            return std::nullopt;
        size_t value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<size_t>(c - '0');
        }
        return value;
    };
    const std::optional<size_t> index = number(text.substr(0, slash));
    const std::optional<size_t> count = number(text.substr(slash + 1));
    // "3/8" gives {3, 8}; "0/8", "9/8", "3/" and "1/2/3" give nothing, the last because the count
    // part holds a slash.
    if (!index || !count || *count < 1 || *count > kMostShards || *index < 1 || *index > *count)
        return std::nullopt;
    return std::pair{*index, *count};
}

bool MergeShards(const std::vector<ShardOutput>& parts, std::string_view seeds,
                 const std::function<void(std::string_view)>& write, std::string* error) {
    std::unordered_map<std::string_view, size_t> seedIndex;
    LineWalker lines(seeds);
    // Each distinct line gets the next index in order of first appearance; a repeated line keeps
    // its first index, as emplace does not replace and size() is taken before the insert.
    for (std::string_view line; lines.next(line);)
        seedIndex.emplace(line, seedIndex.size());

    std::vector<ReadPart> read(parts.size());
    const ReadPart* first = nullptr;
    size_t firstPart = 0;
    // Every part is read and compared before any output, so write is never called when a part
    // fails.
    for (size_t p = 0; p < parts.size(); ++p) {
        if (!readPart(parts[p], read[p], error))
            return false;
        if (read[p].form == Form::Empty)
            continue;
        if (first == nullptr) {
            first = &read[p];
            firstPart = p;
        } else if (read[p].form != first->form || read[p].prefix != first->prefix) {
            *error = parts[p].name + " is not in the form of " + parts[firstPart].name +
                     " (csv or jsonl, header, encoding)";
            return false;
        }
    }

    // With seeds a then b, part 1 holding b1 then a1 and part 2 holding a2, the output is a1, a2,
    // b1: seed order first, then part order.
    std::vector<std::vector<std::string_view>> bySeed(seedIndex.size());
    for (size_t p = 0; p < parts.size(); ++p) {
        for (const auto& [record, seed] : read[p].records) {
            const auto it = seedIndex.find(seed);
            if (it == seedIndex.end()) {
                *error = parts[p].name + " holds a record of seed \"" + gbkToUtf8(seed) +
                         "\", which is not among the seeds";
                return false;
            }
            bySeed[it->second].push_back(record);
        }
    }
    // When every part is empty nothing is written, not even a header.
    if (first != nullptr)
        write(first->prefix);
    for (const auto& records : bySeed)
        for (const std::string_view record : records)
            write(record);
    return true;
}

} // namespace lanzhou
