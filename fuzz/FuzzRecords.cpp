// The record reader on random lines: it must never crash, every text it hands out must be valid
// UTF-8, and a record written back as jsonl must read back the same; the report's JSON of any
// text must never hold the bytes that could end its script element.
#include "RecordParser.h"
#include "RecordWriters.h"
#include "Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void checkText(std::string_view text) {
    if (!lanzhou::IsValidUtf8(text))
        fail("a record's text is not UTF-8");
    std::string json;
    lanzhou::report::appendJsonString(json, text);
    if (json.find_first_of("<>&") != std::string::npos)
        fail("the JSON of a text holds <, > or &");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lanzhou::report;
    if (size == 0)
        return 0;
    // The first byte picks the kind the parser is told, or none.
    const std::optional<InputKind> kinds[] = {std::nullopt, InputKind::List, InputKind::Csv,
                                              InputKind::Jsonl};
    RecordParser parser(kinds[data[0] % 4]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        Record record;
        if (parser.parse(text.substr(start, end - start), record)) {
            for (const std::string_view field : {record.keyword, record.parent, record.seed,
                                                 record.source, record.market, record.modifier})
                checkText(field);
            std::string line;
            TextRecordWriter writer(false, Columns{true, true, true},
                                    [&line](std::string_view bytes) { line += bytes; });
            writer.add(record);
            const Record original = record;
            const std::string keyword(original.keyword);
            line.pop_back();
            RecordParser again(InputKind::Jsonl);
            Record back;
            if (!again.parse(line, back) || back.keyword != keyword || back.level != original.level)
                fail("a record written as jsonl does not read back");
        }
        start = end + 1;
    }
    return 0;
}
