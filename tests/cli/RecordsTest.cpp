/*
 * Tests RecordWriter through `written`, which collects every byte the writer hands its sink after
 * begin and one answer with a parent, seed and level. Txt passes the answer's bytes through,
 * recoded when UTF-8 is asked for. CSV adds a header and one quoted row per answer line. JSONL
 * gives one object per line, which must parse back to the same six fields.
 */
#include "Records.h"

#include "Gbk.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lanzhou::cli {
namespace {

// The defaults give parent 手机, seed 手, level 2 and an empty market. The source is always
// "related", so every record's source field reads that.
std::string written(Format format, Encoding encoding, const Text& keywords,
                    const Text& parent = gbk("手机"), const Text& seed = gbk("手"), int level = 2,
                    const std::string& market = "") {
    std::string out;
    // The sink appends into `out` by reference; both are locals here, so `out` outlives the
    // writer.
    RecordWriter writer(format, encoding, "related", market, [&](std::string_view b) { out += b; });
    writer.begin();
    writer.answer(keywords, Provenance{parent, seed, level});
    return out;
}

TEST(RecordsTest, TxtIsTheAnswerBytes) {
    const Text keywords = gbk("手机价格") + "\r\n\r\n" + "a\nb\r\n";
    EXPECT_EQ(written(Format::Txt, Encoding::Gbk, keywords), keywords);
    EXPECT_EQ(written(Format::Txt, Encoding::Utf8, keywords), "手机价格\r\n\r\na\nb\r\n");
    // An empty answer writes nothing in txt, while CSV still writes its header.
    EXPECT_EQ(written(Format::Txt, Encoding::Gbk, ""), "");
}

TEST(RecordsTest, CsvHasHeaderQuotingAndOneRecordPerLine) {
    const Text keywords = gbk("手机价格") + "\r\n\r\na,b\r\nsay \"hi\"\r\nx\ny\r\n";
    // UTF-8 CSV opens with the byte order mark EF BB BF; the GBK case below has none. A blank
    // answer line becomes a row with an empty keyword. A field holding a comma, a quote or a line
    // feed is quoted, with inner quotes doubled.
    EXPECT_EQ(written(Format::Csv, Encoding::Utf8, keywords),
              "\xEF\xBB\xBF"
              "keyword,parent,seed,level,source,market\r\n"
              "手机价格,手机,手,2,related,\r\n"
              ",手机,手,2,related,\r\n"
              "\"a,b\",手机,手,2,related,\r\n"
              "\"say \"\"hi\"\"\",手机,手,2,related,\r\n"
              "\"x\ny\",手机,手,2,related,\r\n");
    EXPECT_EQ(written(Format::Csv, Encoding::Gbk, gbk("价") + "\r\n"),
              "keyword,parent,seed,level,source,market\r\n" + gbk("价,手机,手,2,related,") +
                  "\r\n");
    EXPECT_EQ(written(Format::Csv, Encoding::Gbk, ""),
              "keyword,parent,seed,level,source,market\r\n");
    EXPECT_EQ(
        written(Format::Csv, Encoding::Utf8, "a\r\n", "p", "s", 1, "zh-CN/CN"),
        "\xEF\xBB\xBFkeyword,parent,seed,level,source,market\r\na,p,s,1,related,zh-CN/CN\r\n");
}

TEST(RecordsTest, JsonlParsesBackToTheFields) {
    const Text keywords = gbk("手机价格") + "\r\n\r\n" + "q\"\\\t\x01z\r\n";
    const std::string out =
        written(Format::Jsonl, Encoding::Utf8, keywords, "p\"", gbk("种"), 7, "en/US");
    std::vector<nlohmann::json> records;
    size_t start = 0;
    // The output is split on '\n'. The check that `start` reached out.size() proves it ends with a
    // newline and leaves no partial record.
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    ASSERT_EQ(start, out.size());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["keyword"], "手机价格");
    EXPECT_EQ(records[1]["keyword"], "");
    // A quote, a backslash, a tab and control byte 0x01 must all survive JSON escaping and come
    // back unchanged.
    EXPECT_EQ(records[2]["keyword"], "q\"\\\t\x01z");
    for (const auto& record : records) {
        EXPECT_EQ(record["parent"], "p\"");
        EXPECT_EQ(record["seed"], "种");
        EXPECT_EQ(record["level"], 7);
        EXPECT_TRUE(record["level"].is_number());
        EXPECT_EQ(record["source"], "related");
        EXPECT_EQ(record["market"], "en/US");
        // Exactly six keys: no field beyond the six checked above.
        EXPECT_EQ(record.size(), 6u);
    }
    // GBK jsonl: a character whose second byte is a backslash (昞 is 95 5C) stays one character.
    const std::string gbkOut = written(Format::Jsonl, Encoding::Gbk, gbk("昞\\x") + "\r\n");
    // The GBK output is turned into UTF-8 first, since the JSON parser reads UTF-8.
    const nlohmann::json record = nlohmann::json::parse(gbkToUtf8(gbkOut));
    EXPECT_EQ(record["keyword"], "昞\\x");
}

} // namespace
} // namespace lanzhou::cli
