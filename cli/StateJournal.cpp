/*
 * Keeps a journal of answers in one locked file so a stopped run can resume. open checks the
 * framing, requires the first record to match the given arguments, loads answer records into a map
 * keyed by line or by keyword, and trims any torn tail. take hands each loaded answer out once
 * under the mutex. keep appends a framed record at the file position open left after the last
 * whole record.
 */
#include "StateJournal.h"

#include "Files.h"
#include "Storage.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::cli {

namespace {

// Every record: magic, payload length, payload, checksum of the payload.
constexpr char kMagic[4] = {'L', 'Z', 'S', '1'};
// The first byte of every payload says whether it holds the arguments or one answer.
constexpr uint8_t kArgumentsRecord = 1;
constexpr uint8_t kAnswerRecord = 2;
// The fixed bytes around a payload: four of magic, four of length and four of checksum.
constexpr size_t kFrame = 12;

// A 32-bit FNV-1a hash of the payload; a mismatch marks the record as torn.
uint32_t checksum(std::string_view bytes) {
    uint32_t hash = 2166136261u;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putU64(std::string& out, uint64_t value) {
    putU32(out, static_cast<uint32_t>(value));
    putU32(out, static_cast<uint32_t>(value >> 32));
}

void putBytes(std::string& out, std::string_view bytes) {
    putU32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}

// Reads the fields of a payload in order; any read past the end makes it invalid.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    bool done() const { return m_ok && m_bytes.empty(); }
    // Once a read runs short, ok() stays false and every later read returns 0 or empty, so callers
    // read all fields and check once at the end.
    uint8_t u8() {
        if (!need(1))
            return 0;
        const auto v = static_cast<uint8_t>(m_bytes[0]);
        m_bytes.remove_prefix(1);
        return v;
    }
    uint32_t u32() {
        if (!need(4))
            return 0;
        uint32_t v = 0;
        // Assembles the bytes from the highest down, undoing putU32's lowest-byte-first order.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(m_bytes[static_cast<size_t>(i)]);
        m_bytes.remove_prefix(4);
        return v;
    }
    uint64_t u64() {
        const uint64_t low = u32();
        return low | (uint64_t{u32()} << 32);
    }
    // A length larger than the bytes left invalidates the reader rather than yielding a partial
    // view.
    std::string_view bytes() {
        const uint32_t length = u32();
        if (!need(length))
            return {};
        const std::string_view v = m_bytes.substr(0, length);
        m_bytes.remove_prefix(length);
        return v;
    }

private:
    bool need(size_t count) {
        if (m_bytes.size() < count)
            m_ok = false;
        return m_ok;
    }
    std::string_view m_bytes;
    bool m_ok = true;
};

std::string frame(std::string_view payload) {
    std::string record(kMagic, sizeof kMagic);
    putU32(record, static_cast<uint32_t>(payload.size()));
    record += payload;
    putU32(record, checksum(payload));
    return record;
}

// The payloads of the whole records at the start of `bytes`; `valid` is where they end.
std::vector<std::string_view> wholeRecords(std::string_view bytes, size_t& valid) {
    std::vector<std::string_view> payloads;
    valid = 0;
    // valid never passes bytes.size(), so the subtraction cannot wrap; fewer than 12 bytes left
    // ends the scan.
    while (bytes.size() - valid >= kFrame) {
        const std::string_view rest = bytes.substr(valid);
        if (rest.substr(0, 4) != std::string_view(kMagic, 4))
            break;
        Reader length(rest.substr(4, 4));
        const size_t size = length.u32();
        // Example: 30 bytes holding one record with a 10-byte payload, then 8 stray bytes, give
        // one payload and valid 22, since the tail is shorter than a frame.
        if (rest.size() < kFrame + size)
            break;
        const std::string_view payload = rest.substr(8, size);
        Reader sum(rest.substr(8 + size, 4));
        if (sum.u32() != checksum(payload))
            break;
        payloads.push_back(payload);
        valid += kFrame + size;
    }
    return payloads;
}

std::string argumentsPayload(const std::string& arguments) {
    std::string payload(1, static_cast<char>(kArgumentsRecord));
    putBytes(payload, arguments);
    return payload;
}

// Names the "name=value" lines that differ between two argument lists.
std::string differences(std::string_view kept, std::string_view given) {
    const auto split = [](std::string_view text) {
        std::map<std::string, std::string> lines;
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            const size_t equals = line.find('=');
            // A line without '=' is stored under its whole text with an empty value, and a
            // repeated name keeps its last value.
            lines[std::string(line.substr(0, equals))] =
                equals == std::string_view::npos ? "" : std::string(line.substr(equals + 1));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
        return lines;
    };
    const auto before = split(kept);
    auto now = split(given);
    std::string names;
    // Only names in the kept list are compared; a name missing from the given list reads as empty,
    // so it counts as changed unless its kept value was empty.
    for (const auto& [name, value] : before) {
        if (now[name] == value)
            continue;
        names += (names.empty() ? "" : ", ") + name;
    }
    // Payloads can differ while their maps agree, for example when the same lines come in another
    // order.
    return names.empty() ? "unknown" : names;
}

} // namespace

StateJournal::~StateJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<StateJournal> StateJournal::open(const std::string& path,
                                                 const std::string& arguments, std::string* error,
                                                 Key key) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot open state file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<StateJournal> journal(new StateJournal);
    journal->m_fd = fd;
    journal->m_key = key;
    // The exclusive lock lasts as long as the descriptor; the journal owns it from here, so every
    // early return closes it through the destructor.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = "state file " + path + " is in use by another run";
        return nullptr;
    }
    std::string bytes;
    if (!readAllBytes(fd, bytes)) {
        *error = "cannot read state file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // Only as many bytes as the file holds are compared, so a file torn inside its first magic
    // still counts as a state file and is rewritten below.
    if (!bytes.empty() &&
        bytes.compare(0, 4, std::string_view(kMagic, 4).substr(0, bytes.size())) != 0) {
        *error = "state file " + path + " is not a lanzhou-cli state file";
        return nullptr;
    }
    size_t valid = 0;
    const std::vector<std::string_view> payloads = wholeRecords(bytes, valid);
    if (payloads.empty()) {
        // New, or killed before its first record was whole.
        const std::string first = frame(argumentsPayload(arguments));
        // Truncating first drops any partial start before the arguments record is written at
        // offset 0.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !writeAllBytes(fd, first)) {
            *error = "cannot write state file " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return journal;
    }
    // The type byte is part of the comparison, so a first record of another type also counts as
    // other arguments.
    if (payloads.front() != argumentsPayload(arguments)) {
        Reader first(payloads.front());
        first.u8();
        *error = "state file " + path + " was made with other arguments (" +
                 differences(first.bytes(), arguments) + "); give the same ones or another file";
        return nullptr;
    }
    for (size_t i = 1; i < payloads.size(); ++i) {
        Reader reader(payloads[i]);
        if (reader.u8() != kAnswerRecord)
            continue;
        // Fields are read in the order keep writes them; a record that runs short or has bytes
        // left over is skipped.
        const int level = reader.u8();
        const uint64_t index = reader.u64();
        Kept kept;
        kept.answer.blockFound = reader.u8() != 0;
        kept.keyword = Text(reader.bytes());
        kept.answer.keywords = Text(reader.bytes());
        if (!reader.done())
            continue;
        // A later record for the same key replaces an earlier one, so the latest answer wins.
        if (key == Key::Keyword)
            journal->m_byKeyword[std::move(kept.keyword)] = std::move(kept.answer);
        else
            journal->m_kept[{level, index}] = std::move(kept);
    }
    // This counts distinct keys, not records.
    journal->m_keptAtOpening =
        key == Key::Keyword ? journal->m_byKeyword.size() : journal->m_kept.size();
    // Drop a torn tail so new records follow the last whole one.
    if (valid != bytes.size() && ::ftruncate(fd, static_cast<off_t>(valid)) != 0) {
        *error = "cannot repair state file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // The descriptor is not in append mode, so this position is where keep writes next.
    if (::lseek(fd, static_cast<off_t>(valid), SEEK_SET) < 0) {
        *error = "cannot read state file " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return journal;
}

std::optional<RelatedKeywords> StateJournal::take(int level, uint64_t index, const Text& keyword) {
    std::lock_guard lock(m_mutex);
    // By keyword, level and index play no part in the lookup.
    if (m_key == Key::Keyword) {
        const auto it = m_byKeyword.find(keyword);
        if (it == m_byKeyword.end())
            return std::nullopt;
        std::optional<RelatedKeywords> answer = std::move(it->second);
        m_byKeyword.erase(it);
        return answer;
    }
    const auto it = m_kept.find({level, index});
    if (it == m_kept.end())
        return std::nullopt;
    std::optional<RelatedKeywords> answer;
    // A line's entry asked for with another keyword is still erased and nothing is returned, so
    // each entry is handed out at most once.
    if (it->second.keyword == keyword)
        answer = std::move(it->second.answer);
    m_kept.erase(it);
    return answer;
}

bool StateJournal::keep(int level, uint64_t index, const Text& keyword,
                        const RelatedKeywords& answer) {
    // The field order matches what open reads back, with the level stored in a single byte.
    std::string payload(1, static_cast<char>(kAnswerRecord));
    payload += static_cast<char>(level);
    putU64(payload, index);
    payload += static_cast<char>(answer.blockFound ? 1 : 0);
    putBytes(payload, keyword);
    putBytes(payload, answer.keywords);
    const std::string record = frame(payload);
    // The payload is built outside the lock, which only keeps concurrent records from interleaving
    // in the file; the maps loaded at opening are left unchanged.
    std::lock_guard lock(m_mutex);
    return writeAllBytes(m_fd, record);
}

} // namespace lanzhou::cli
