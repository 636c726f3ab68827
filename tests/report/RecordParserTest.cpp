/*
 * Checks how RecordParser turns single lines into Records as CSV, JSON Lines or a plain list. The
 * caller can name the kind, or pass nullopt to let the input decide it. It also checks how
 * RecordReader and TextRecordWriter work with the parser on real files. parseLines feeds one
 * parser every line in order and keeps the keyword, parent and level of each line that yields a
 * record. Later tests cover GBK input, quoted line breaks spanning physical lines, writer output
 * read back, and the escaping done by appendJsonString.
 */
#include "RecordParser.h"

#include "Gbk.h"
#include "RecordReader.h"
#include "RecordWriters.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace lanzhou::report {
namespace {

struct Parsed {
    std::vector<std::string> keywords;
    std::vector<std::string> parents;
    std::vector<int> levels;
    std::string error;
};

// Each call uses a fresh parser, because a parser keeps state from earlier lines, such as the CSV
// header's columns or a switch to GBK. A false return with an empty error, as on a blank line, is
// not a fault. Only the first error is kept, and later lines are still parsed.
Parsed parseLines(std::optional<InputKind> kind, const std::vector<std::string>& lines) {
    RecordParser parser(kind);
    Parsed out;
    for (const std::string& line : lines) {
        Record record;
        if (parser.parse(line, record)) {
            out.keywords.emplace_back(record.keyword);
            out.parents.emplace_back(record.parent);
            out.levels.push_back(record.level);
        } else if (!parser.error().empty() && out.error.empty()) {
            out.error = parser.error();
        }
    }
    return out;
}

TEST(RecordParserTest, CsvColumnsByNameWithQuotesAndBom) {
    // The byte-order mark and the header's trailing CR are dropped, and columns are found by name,
    // not position. Quoted fields keep commas and doubled quotes, and leading = and @ stay as
    // written. A level of x reads as 0, and the empty last line gives neither a record nor an
    // error.
    const Parsed p =
        parseLines(std::nullopt, {"\xEF\xBB\xBF"
                                  "seed,keyword,level,parent\r",
                                  "s,\"a,b\",2,p", "s,\"say \"\"hi\"\"\",1,", "s,=1+2,x,@p", ""});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.keywords, (std::vector<std::string>{"a,b", "say \"hi\"", "=1+2"}));
    EXPECT_EQ(p.parents, (std::vector<std::string>{"p", "", "@p"}));
    EXPECT_EQ(p.levels, (std::vector<int>{2, 1, 0}));
}

TEST(RecordParserTest, KindsAndFaults) {
    struct Case {
        std::optional<InputKind> kind;
        std::vector<std::string> lines;
        std::vector<std::string> keywords;
        std::string error;
    };
    const std::vector<Case> cases = {
        // A list keeps commas, braces and markup as they are.
        {InputKind::List, {"a,b", "{{x}}", "", "<img src=x>"}, {"a,b", "{{x}}", "<img src=x>"}, ""},
        {std::nullopt, {"手机", "电脑"}, {"手机", "电脑"}, ""},
        {InputKind::Csv, {"a,b", "1,2"}, {}, "line 1: no keyword column in the csv header"},
        {InputKind::Csv, {"keyword", "\"open"}, {}, "line 2: a quoted csv field does not end"},
        {std::nullopt,
         {R"({"keyword":"a\"b\\c\u003c\u624b\ud83d\ude00","level":3,"x":null})"},
         {"a\"b\\c<手😀"},
         ""},
        {InputKind::Jsonl, {R"({"keyword":"lone \ud800 half"})"}, {"lone \xEF\xBF\xBD half"}, ""},
        {InputKind::Jsonl, {R"({"keyword":["a"]})"}, {}, "line 1: a JSON value is not flat"},
        {InputKind::Jsonl, {R"({"level":1})"}, {}, "line 1: a JSON record without a keyword"},
        {InputKind::Jsonl, {R"({"keyword":"a"} x)"}, {}, "line 1: text after the JSON object"},
        {InputKind::Jsonl, {R"({"keyword":"a)"}, {}, "line 1: a JSON string does not end"},
    };
    for (const Case& c : cases) {
        const Parsed p = parseLines(c.kind, c.lines);
        EXPECT_EQ(p.keywords, c.keywords) << c.lines[0];
        EXPECT_EQ(p.error, c.error) << c.lines[0];
    }
}

TEST(RecordParserTest, GbkLinesBecomeUtf8) {
    // The first line that is not UTF-8 makes the rest GBK, also lines that would pass as UTF-8.
    const Text gbkLine = gbk("手机价格");
    // ascii comes before the switch and passes unchanged. The GBK line turns the parser to GBK, so
    // the valid UTF-8 bytes C3 A9 after it are converted as GBK too.
    const Parsed p = parseLines(InputKind::List, {"ascii", gbkLine, "\xC3\xA9"});
    EXPECT_EQ(p.keywords, (std::vector<std::string>{"ascii", "手机价格", gbkToUtf8("\xC3\xA9")}));
}

TEST(RecordParserTest, ReaderJoinsQuotedLineBreaksAndReadsLargeFiles) {
    test::TempDir dir;
    // The quoted field holds a bare LF, so the reader must join two physical lines into one
    // record. The 200,000 further rows bring the total to 200,001 keywords.
    std::string csv = "keyword,parent\r\n\"x\ny\",p\r\n";
    for (int i = 0; i < 200'000; ++i)
        csv += "k" + std::to_string(i) + ",p\r\n";
    test::writeFileBytes(dir.file("in.csv"), csv);
    RecordReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(dir.file("in.csv"), &error)) << error;
    Record record;
    std::vector<std::string> keywords;
    while (reader.next(record, &error))
        keywords.emplace_back(record.keyword);
    EXPECT_EQ(error, "");
    ASSERT_EQ(keywords.size(), 200'001u);
    EXPECT_EQ(keywords[0], "x\ny");
    EXPECT_EQ(keywords.back(), "k199999");

    // A directory cannot be read as a file, and the error says so.
    EXPECT_FALSE(reader.open(dir.path(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(RecordParserTest, WritersRoundTripThroughTheParser) {
    const std::vector<std::string> hostile = {
        "</script><script>alert(1)</script>", "a,\"b\"", "x\ny", "=SUM(A1)", "tab\there", "\x01"};
    for (const bool csv : {true, false}) {
        std::string out;
        // With all three column flags on, both forms must carry provenance, market and modifier,
        // and the reader's parser must report all three at the end.
        TextRecordWriter writer(csv, Columns{true, true, true},
                                [&out](std::string_view b) { out += b; });
        // begin() is called once before the first record is added.
        writer.begin();
        for (const std::string& k : hostile)
            writer.add(Record{k, "p", "s", "google", "us", "{}?", 3});
        test::TempDir dir;
        const std::string path = dir.file(csv ? "o.csv" : "o.jsonl");
        test::writeFileBytes(path, out);
        RecordReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, &error));
        Record record;
        size_t i = 0;
        while (reader.next(record, &error)) {
            ASSERT_LT(i, hostile.size());
            EXPECT_EQ(record.keyword, hostile[i++]);
            EXPECT_EQ(record.modifier, "{}?");
            EXPECT_EQ(record.market, "us");
            EXPECT_EQ(record.level, 3);
        }
        EXPECT_EQ(error, "");
        // On a count mismatch, the written bytes are printed.
        EXPECT_EQ(i, hostile.size()) << out;
        const Columns columns = reader.parser().columns();
        EXPECT_TRUE(columns.provenance && columns.market && columns.modifier);
    }
}

TEST(RecordParserTest, JsonStringsCannotCloseTheScriptElement) {
    std::string out;
    appendJsonString(out, "</script><!-- & \u2028");
    EXPECT_EQ(out, "\"\\u003c/script\\u003e\\u003c!-- \\u0026 \u2028\"");
}

} // namespace
} // namespace lanzhou::report
