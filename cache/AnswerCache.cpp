#include "AnswerCache.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lanzhou {

namespace {

// "LZAC" in the file header marks a lanzhou answer cache; user_version is its layout.
constexpr int kApplicationId = 0x4C5A4143;
constexpr int kLayout = 1;
constexpr int kBusyWaitMs = 60'000;
constexpr char kHeader[] = "SQLite format 3";
// A read transaction held over this many hits in a row at most, so answers other runs add
// meanwhile are seen soon and their checkpoints are not held back for long.
constexpr size_t kHitsPerRead = 512;

const char* const kCreate =
    "CREATE TABLE answers ("
    " source TEXT NOT NULL, market TEXT NOT NULL, keyword BLOB NOT NULL,"
    " block INTEGER NOT NULL, keywords BLOB NOT NULL, arrived INTEGER NOT NULL,"
    " PRIMARY KEY (source, market, keyword)) WITHOUT ROWID;"
    "PRAGMA application_id = 1280983363;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1280983363);

enum class Kind { Ours, Empty, NewerLayout, Foreign, Unreadable };

std::string notACache(const std::string& path) {
    return "cache file " + path + " is not a lanzhou-cli answer cache";
}

// Read in one statement, so in one read transaction: another run making the cache at the same
// moment is seen either before or after, never halfway.
Kind kindOf(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT (SELECT application_id FROM pragma_application_id),"
                           " (SELECT user_version FROM pragma_user_version),"
                           " (SELECT count(*) FROM sqlite_master)",
                           -1, &statement, nullptr) != SQLITE_OK)
        return Kind::Unreadable;
    Kind kind = Kind::Unreadable;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(statement, 0);
        const int64_t layout = sqlite3_column_int64(statement, 1);
        const int64_t objects = sqlite3_column_int64(statement, 2);
        if (id == kApplicationId)
            kind = layout == kLayout ? Kind::Ours : Kind::NewerLayout;
        else
            kind = id == 0 && layout == 0 && objects == 0 ? Kind::Empty : Kind::Foreign;
    }
    sqlite3_finalize(statement);
    return kind;
}

// Only an SQLite file can be a cache; anything else is refused before SQLite touches it.
bool mayBeCache(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode)) {
        *error = notACache(path);
        return false;
    }
    if (st.st_size == 0)
        return true;
    char header[sizeof kHeader] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open cache file " + path + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kHeader, sizeof header)) {
        *error = notACache(path);
        return false;
    }
    return true;
}

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Switching to WAL needs the file to itself for a moment; another run opening it at the same
// time makes that busy without waiting, so try again for a while.
bool useWal(sqlite3* db) {
    for (int attempt = 0; attempt < 600; ++attempt) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bool wal = false;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* mode = sqlite3_column_text(statement, 0);
            wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
        }
        sqlite3_finalize(statement);
        if (wal)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

AnswerCache::~AnswerCache() {
    endRead();
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_store);
    sqlite3_finalize(m_begin);
    sqlite3_finalize(m_end);
    sqlite3_close(m_db);
}

std::unique_ptr<AnswerCache> AnswerCache::open(const std::string& path, std::string* error) {
    if (!mayBeCache(path, error))
        return nullptr;
    std::unique_ptr<AnswerCache> cache(new AnswerCache);
    if (sqlite3_open_v2(path.c_str(), &cache->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open cache file " + path + ": " +
                 (cache->m_db ? sqlite3_errmsg(cache->m_db) : "out of memory");
        return nullptr;
    }
    sqlite3_busy_timeout(cache->m_db, kBusyWaitMs);
    if (sqlite3_db_readonly(cache->m_db, "main") == 1) {
        *error = "cannot write cache file " + path;
        return nullptr;
    }
    sqlite3* db = cache->m_db;
    Kind kind = kindOf(db);
    if (kind == Kind::Empty) {
        // Two runs may make the same new cache; the write lock lets one of them do it.
        if (!useWal(db) || !execute(db, "BEGIN IMMEDIATE")) {
            *error = "cannot make cache file " + path + ": " + sqlite3_errmsg(db);
            return nullptr;
        }
        kind = kindOf(db);
        if (kind == Kind::Empty && !execute(db, kCreate)) {
            *error = "cannot make cache file " + path + ": " + sqlite3_errmsg(db);
            execute(db, "ROLLBACK");
            return nullptr;
        }
        if (!execute(db, kind == Kind::Empty ? "COMMIT" : "ROLLBACK")) {
            *error = "cannot make cache file " + path + ": " + sqlite3_errmsg(db);
            return nullptr;
        }
        if (kind == Kind::Empty)
            kind = Kind::Ours;
    }
    switch (kind) {
    case Kind::Ours:
        break;
    case Kind::NewerLayout:
        *error = "cache file " + path + " was made by a newer lanzhou-cli";
        return nullptr;
    case Kind::Unreadable:
        if (sqlite3_errcode(db) != SQLITE_NOTADB && sqlite3_errcode(db) != SQLITE_CORRUPT) {
            *error = "cannot read cache file " + path + ": " + sqlite3_errmsg(db);
            return nullptr;
        }
        [[fallthrough]];
    default:
        *error = notACache(path);
        return nullptr;
    }
    // NORMAL keeps every committed answer through a killed process; only a power cut may lose
    // the last few, never the file.
    if (!useWal(db) || !execute(db, "PRAGMA synchronous=NORMAL") || !cache->prepare(error)) {
        if (error->empty())
            *error = "cannot open cache file " + path + ": " + sqlite3_errmsg(db);
        return nullptr;
    }
    return cache;
}

bool AnswerCache::prepare(std::string* error) {
    const char* const find =
        "SELECT block, keywords FROM answers"
        " WHERE source = ?1 AND market = ?2 AND keyword = ?3 AND arrived >= ?4";
    const char* const store = "INSERT OR REPLACE INTO answers"
                              " (source, market, keyword, block, keywords, arrived)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
    if (sqlite3_prepare_v2(m_db, find, -1, &m_find, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, store, -1, &m_store, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, "BEGIN", -1, &m_begin, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_db, "COMMIT", -1, &m_end, nullptr) != SQLITE_OK) {
        *error = std::string("cannot read the cache: ") + sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

// Each statement on its own locks and checks the file again; a crawl taking many answers in a
// row from the cache reads them in one transaction instead. A miss ends it, as a request follows.
void AnswerCache::endRead() {
    if (!m_reading)
        return;
    sqlite3_step(m_end);
    sqlite3_reset(m_end);
    m_reading = false;
    m_hitsInRead = 0;
}

std::optional<RelatedKeywords> AnswerCache::find(const CacheScope& scope, const Text& keyword,
                                                 int64_t notBefore) {
    std::lock_guard lock(m_mutex);
    // A miss in a read begun earlier may only be an answer another run stored since: look once
    // more in a fresh one before a request is made for it.
    const bool earlierRead = m_reading;
    if (!m_reading) {
        m_reading = sqlite3_step(m_begin) == SQLITE_DONE;
        sqlite3_reset(m_begin);
    }
    std::optional<RelatedKeywords> answer = lookUp(scope, keyword, notBefore);
    if (!answer && earlierRead) {
        endRead();
        answer = lookUp(scope, keyword, notBefore);
    }
    if (!answer || ++m_hitsInRead >= kHitsPerRead)
        endRead();
    return answer;
}

std::optional<RelatedKeywords> AnswerCache::lookUp(const CacheScope& scope, const Text& keyword,
                                                   int64_t notBefore) {
    sqlite3_bind_text(m_find, 1, scope.source.data(), static_cast<int>(scope.source.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(m_find, 2, scope.market.data(), static_cast<int>(scope.market.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(m_find, 3, keyword.data(), static_cast<int>(keyword.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_find, 4, notBefore);
    std::optional<RelatedKeywords> answer;
    if (sqlite3_step(m_find) == SQLITE_ROW) {
        answer.emplace();
        answer->blockFound = sqlite3_column_int(m_find, 0) != 0;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_find, 1));
        if (bytes != nullptr)
            answer->keywords.assign(bytes, static_cast<size_t>(sqlite3_column_bytes(m_find, 1)));
    }
    sqlite3_reset(m_find);
    sqlite3_clear_bindings(m_find);
    return answer;
}

bool AnswerCache::store(const CacheScope& scope, const Text& keyword, const RelatedKeywords& answer,
                        int64_t arrived) {
    std::lock_guard lock(m_mutex);
    endRead();
    sqlite3_bind_text(m_store, 1, scope.source.data(), static_cast<int>(scope.source.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(m_store, 2, scope.market.data(), static_cast<int>(scope.market.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(m_store, 3, keyword.data(), static_cast<int>(keyword.size()), SQLITE_STATIC);
    sqlite3_bind_int(m_store, 4, answer.blockFound ? 1 : 0);
    // A zero-length blob is still a blob, never NULL.
    sqlite3_bind_blob(m_store, 5, answer.keywords.empty() ? "" : answer.keywords.data(),
                      static_cast<int>(answer.keywords.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_store, 6, arrived);
    const bool stored = sqlite3_step(m_store) == SQLITE_DONE;
    sqlite3_reset(m_store);
    sqlite3_clear_bindings(m_store);
    return stored;
}

std::optional<int64_t> ParseMaxAge(std::string_view text) {
    if (text.size() < 2)
        return std::nullopt;
    int64_t unit = 0;
    switch (text.back()) {
    case 's':
        unit = 1;
        break;
    case 'm':
        unit = 60;
        break;
    case 'h':
        unit = 3600;
        break;
    case 'd':
        unit = 86400;
        break;
    default:
        return std::nullopt;
    }
    text.remove_suffix(1);
    // Up to nine digits: a billion days is any age, and no product can overflow.
    if (text.size() > 9)
        return std::nullopt;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value == 0)
        return std::nullopt;
    return value * unit;
}

} // namespace lanzhou
