#pragma once

#include "Extract.h"
#include "Text.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lanzhou {

/// Where an answer came from and for whom: the source as the user gave it and the market
/// ("zh-CN/CN", empty for none). Together with the keyword they key one answer.
struct CacheScope {
    std::string source;
    std::string market;
};

/// Answers kept in an SQLite file (WAL) that several runs, also at the same time, read and add
/// to. Each answer carries the time it arrived. Thread-safe.
class AnswerCache {
public:
    ~AnswerCache();
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    /// Opens the cache at `path`, making a new one when the file is missing or empty; null with
    /// `error` set to one line when the file is something else (it is then left as it was) or
    /// cannot be opened.
    static std::unique_ptr<AnswerCache> open(const std::string& path, std::string* error);

    /// The answer kept for `keyword` in `scope` that arrived at `notBefore` (seconds since the
    /// epoch) or later; nothing when there is none or the read failed.
    std::optional<RelatedKeywords> find(const CacheScope& scope, const Text& keyword,
                                        int64_t notBefore);
    /// Keeps `answer`, replacing an older one for the same key; false when the write failed.
    bool store(const CacheScope& scope, const Text& keyword, const RelatedKeywords& answer,
               int64_t arrived);

private:
    AnswerCache() = default;
    bool prepare(std::string* error);
    void endRead();
    std::optional<RelatedKeywords> lookUp(const CacheScope& scope, const Text& keyword,
                                          int64_t notBefore);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_store = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_end = nullptr;
    // Finds that hit in a row share one read transaction, up to a bound.
    size_t m_hitsInRead = 0;
    bool m_reading = false;
    std::mutex m_mutex;
};

/// Seconds in a maximum age written as a positive whole number and a unit: "90m", "12h", "7d"
/// (also "s"); nothing for anything else.
std::optional<int64_t> ParseMaxAge(std::string_view text);

} // namespace lanzhou
