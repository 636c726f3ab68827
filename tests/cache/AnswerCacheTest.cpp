// The answer cache: keys, ages, refusing files that are not caches, and the layering with a
// crawl's other memory.
#include "AnswerCache.h"
#include "CacheMemory.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

namespace lanzhou::test {
namespace {

// A non-empty answer shared by the tests: it has a block and two keywords, each ending in CR LF.
const RelatedKeywords kAnswer{true, "a\r\nb\r\n"};

// Opens a cache and records a failure that carries the error text if opening fails. The null
// pointer is still returned, so callers must ASSERT on it.
std::unique_ptr<AnswerCache> openCache(const std::string& path) {
    std::string error;
    std::unique_ptr<AnswerCache> cache = AnswerCache::open(path, &error);
    EXPECT_TRUE(cache) << error;
    return cache;
}

// Runs SQL through a separate raw SQLite connection, used to build databases the cache did not
// make. Any error text from sqlite3_exec is shown and then freed.
void runSql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(AnswerCacheTest, KeysBySourceMarketAndKeyword) {
    TempDir dir;
    auto cache = openCache(dir.file("c"));
    ASSERT_TRUE(cache);
    // A scope is a source and a market, and an empty market is a scope of its own.
    const CacheScope google{"google", ""};
    // GBK bytes, an empty answer with and without a block, a keyword with a NUL-free odd byte.
    const Text phone = "\xCA\xD6\xBB\xFA";
    EXPECT_TRUE(cache->store(google, phone, kAnswer, 100));
    EXPECT_TRUE(cache->store(google, "empty", {true, ""}, 100));
    EXPECT_TRUE(cache->store(google, "noblock", {false, ""}, 100));
    EXPECT_TRUE(cache->store({"google", "zh-CN/CN"}, phone, {true, "x\r\n"}, 100));

    struct Case {
        CacheScope scope;
        Text keyword;
        std::optional<RelatedKeywords> expected;
    };
    const std::vector<Case> cases = {
        {google, phone, kAnswer},
        {google, "empty", RelatedKeywords{true, ""}},
        {google, "noblock", RelatedKeywords{false, ""}},
        {{"google", "zh-CN/CN"}, phone, RelatedKeywords{true, "x\r\n"}},
        {{"google", "en/US"}, phone, std::nullopt},
        {{"bing", ""}, phone, std::nullopt},
        {{"Google", ""}, phone, std::nullopt},
        {google, "\xCA\xD6", std::nullopt},
        {google, phone + " ", std::nullopt},
    };
    // The last argument of find is the earliest arrival time accepted, so 0 takes any age.
    // Matching is exact: a different market, a different source, a source in another case, a
    // shorter keyword and a trailing space all miss.
    for (const Case& c : cases)
        EXPECT_EQ(cache->find(c.scope, c.keyword, 0), c.expected)
            << c.scope.source << "|" << c.scope.market << "|" << c.keyword;

    // A newer answer replaces the older one; the arrival time bounds what is found.
    EXPECT_TRUE(cache->store(google, phone, {true, "new\r\n"}, 200));
    // The new answer arrived at 200, so a bound of 200 finds it and a bound of 201 does not.
    EXPECT_EQ(cache->find(google, phone, 200), (RelatedKeywords{true, "new\r\n"}));
    EXPECT_EQ(cache->find(google, phone, 201), std::nullopt);

    // Answers outlive the connection.
    cache.reset();
    auto again = openCache(dir.file("c"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find(google, "empty", 0), (RelatedKeywords{true, ""}));
}

// Each file must be refused with a one-line error naming its path. It must stay byte for byte as
// it was, with no -wal or -journal file left beside it.
TEST(AnswerCacheTest, RefusesFilesThatAreNotCachesAndLeavesThemAlone) {
    TempDir dir;
    writeFileBytes(dir.file("text"), "keyword\r\n");
    writeFileBytes(dir.file("short"), "SQLite");
    // Carries the 16-byte SQLite header text followed by bytes that are not a database.
    writeFileBytes(dir.file("fake"), std::string("SQLite format 3\0", 16) + std::string(200, 'x'));
    runSql(dir.file("other.db"), "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
    // A database with this application id and user_version 9, which open refuses as newer, as the
    // check on "newer" below shows.
    runSql(dir.file("newer.db"), "PRAGMA application_id = 1280983363; PRAGMA user_version = 9;"
                                 "CREATE TABLE answers(x);");
    ::mkdir(dir.file("folder").c_str(), 0777);
    for (const char* name : {"text", "short", "fake", "other.db", "newer.db", "folder"}) {
        const std::string path = dir.file(name);
        const std::string before = readFileBytes(path);
        std::string error;
        EXPECT_FALSE(AnswerCache::open(path, &error)) << name;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(readFileBytes(path), before) << name;
        EXPECT_FALSE(fileExists(path + "-wal")) << name;
        EXPECT_FALSE(fileExists(path + "-journal")) << name;
    }
    std::string error;
    // Opened once more so that the error text for newer.db can be checked on its own.
    AnswerCache::open(dir.file("newer.db"), &error);
    EXPECT_NE(error.find("newer"), std::string::npos) << error;

    // An empty file, as `touch` leaves it, becomes a cache; a missing folder is an error.
    writeFileBytes(dir.file("empty"), "");
    EXPECT_TRUE(openCache(dir.file("empty")));
    EXPECT_FALSE(AnswerCache::open(dir.file("no/such/cache"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Reads the stored row through a raw connection. The table is answers, and arrived holds the time
// that was passed to store.
TEST(AnswerCacheTest, IsAnSqliteDatabaseInWalMode) {
    TempDir dir;
    auto cache = openCache(dir.file("c"));
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->store({"s", ""}, "k", kAnswer, 5));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("c").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT source, market, keyword, keywords, arrived FROM answers;",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "s");
    EXPECT_EQ(sqlite3_column_int64(statement, 4), 5);
    sqlite3_finalize(statement);
    // WAL mode is recorded in the database file, so a second connection reports it too.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(AnswerCacheTest, AnswersAnotherRunStoresAreFoundWhileHitsGoOn) {
    TempDir dir;
    // Two connections on one file act as two runs sharing a cache.
    auto reader = openCache(dir.file("c"));
    auto writer = openCache(dir.file("c"));
    ASSERT_TRUE(reader && writer);
    const CacheScope scope{"s", ""};
    ASSERT_TRUE(writer->store(scope, "a", kAnswer, 1));
    // Hits in a row share a read; an answer stored meanwhile by another connection is still
    // found, not taken for a miss that would cost a request.
    EXPECT_EQ(reader->find(scope, "a", 0), kAnswer);
    ASSERT_TRUE(writer->store(scope, "b", kAnswer, 1));
    EXPECT_EQ(reader->find(scope, "b", 0), kAnswer);
    EXPECT_EQ(reader->find(scope, "a", 0), kAnswer);
    // And a reader's long run of hits does not keep the writer out.
    for (int i = 0; i < 1200; ++i) {
        ASSERT_EQ(reader->find(scope, "a", 0), kAnswer);
        if (i % 100 == 0) {
            ASSERT_TRUE(writer->store(scope, "w" + std::to_string(i), kAnswer, 1));
        }
    }
    EXPECT_EQ(reader->find(scope, "w1100", 0), kAnswer);
    EXPECT_EQ(reader->find(scope, "none", 0), std::nullopt);
}

TEST(AnswerCacheTest, MaxAgeTable) {
    // Max-age text is a positive whole number followed by a lower-case s, m, h or d, converted to
    // seconds, e.g. 90m is 90 × 60 = 5400. Zero, signs, fractions, spaces, a missing number or
    // unit, other units and upper case give nullopt. 999999999d is accepted and 1000000000d is
    // not.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> cases = {
        {"90m", 5400},
        {"12h", 43200},
        {"7d", 604800},
        {"30s", 30},
        {"999999999d", 999999999LL * 86400},
        {"0m", std::nullopt},
        {"5", std::nullopt},
        {"m", std::nullopt},
        {"5w", std::nullopt},
        {"-1h", std::nullopt},
        {"1.5h", std::nullopt},
        {" 1h", std::nullopt},
        {"", std::nullopt},
        {"1000000000d", std::nullopt},
        {"1H", std::nullopt},
    };
    for (const auto& [text, seconds] : cases)
        EXPECT_EQ(ParseMaxAge(text), seconds) << text;
}

TEST(CacheMemoryTest, TakesAnswersNoOlderThanTheMaxAgeAndStampsNewOnes) {
    TempDir dir;
    auto cache = openCache(dir.file("c"));
    ASSERT_TRUE(cache);
    int64_t now = 1'000'000;
    // The clock returns the current value of now, so the test moves time by changing that
    // variable.
    const auto clock = [&now] { return now; };
    // Each CacheMemory binds the cache to one scope and an optional max age in seconds, where
    // nullopt means any age.
    CacheMemory any(*cache, {"google", ""}, std::nullopt, clock);
    CacheMemory hour(*cache, {"google", ""}, 3600, clock);
    CacheMemory otherMarket(*cache, {"google", "en/"}, std::nullopt, clock);

    // remember stamps the answer with the clock's time. The first two arguments do not enter the
    // key, as the recalls with other values show.
    any.remember(1, 0, "k", kAnswer);
    EXPECT_EQ(cache->find({"google", ""}, "k", now), kAnswer) << "stamped with the clock's time";
    now += 3600;
    // At exactly 3600 seconds old the answer is still inside a 3600-second max age; one second
    // later it is refused.
    EXPECT_EQ(hour.recall(3, 9, "k"), kAnswer) << "an hour old is within an hour";
    now += 1;
    EXPECT_EQ(hour.recall(1, 0, "k"), std::nullopt);
    EXPECT_EQ(any.recall(2, 5, "k"), kAnswer) << "whatever the line";
    EXPECT_EQ(otherMarket.recall(1, 0, "k"), std::nullopt);
    // hits counts recalls answered from the cache, one for each memory here.
    EXPECT_EQ(hour.hits(), 1u);
    EXPECT_EQ(any.hits(), 1u);
    EXPECT_FALSE(any.failedWrites());
}

// A memory of fixed answers that records what it was told to keep.
class ListMemory : public BatchMemory {
public:
    // answers is what recall returns. kept lists each keyword passed to remember, in order and
    // with repeats.
    std::map<Text, RelatedKeywords> answers;
    std::vector<Text> kept;
    std::optional<RelatedKeywords> recall(int, uint64_t, const Text& keyword) override {
        const auto it = answers.find(keyword);
        return it == answers.end() ? std::nullopt : std::optional(it->second);
    }
    void remember(int, uint64_t, const Text& keyword, const RelatedKeywords& found) override {
        kept.push_back(keyword);
        answers[keyword] = found;
    }
};

// LayeredMemory asks the front first, copies an answer found only in the back into the front, and
// writes new answers to both layers.
TEST(LayeredMemoryTest, FrontFirstAndBackAnswersKeptInFront) {
    ListMemory front;
    ListMemory back;
    front.answers["both"] = {true, "front\r\n"};
    back.answers["both"] = {true, "back\r\n"};
    back.answers["back"] = {true, "b\r\n"};
    LayeredMemory layered(front, back);

    // The front's answer wins, and nothing is written back into the front.
    EXPECT_EQ(layered.recall(1, 0, "both"), (RelatedKeywords{true, "front\r\n"}));
    EXPECT_TRUE(front.kept.empty());
    EXPECT_EQ(layered.recall(1, 1, "back"), (RelatedKeywords{true, "b\r\n"}));
    EXPECT_EQ(front.kept, std::vector<Text>{"back"}) << "so the front alone replays the run";
    EXPECT_EQ(layered.recall(1, 2, "none"), std::nullopt);
    // A new answer goes into both layers, and the back records exactly one write.
    layered.remember(1, 2, "none", kAnswer);
    EXPECT_EQ(front.answers["none"], kAnswer);
    EXPECT_EQ(back.answers["none"], kAnswer);
    EXPECT_EQ(back.kept, std::vector<Text>{"none"});
}

} // namespace
} // namespace lanzhou::test
