/*
 * Reads an input file or standard input through a buffer that grows one block at a time, cuts it
 * into lines, joins the lines that a quoted csv field spans, and hands each line to a
 * RecordParser. open must come first: it picks the kind and reads the first block. For a file that
 * starts with a zip signature, open replaces the buffer with the first worksheet rendered as csv.
 * fill drops the bytes already consumed before each read, so a line view from nextLine, and the
 * record parsed from it, last only until the next read.
 */
#include "RecordReader.h"

#include "XlsxReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanzhou::report {

namespace {

// Each read asks for 1 MiB; a line longer than that makes the buffer grow across several reads.
constexpr size_t kBlockSize = 1 << 20;

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

// Standard input is borrowed, so only a descriptor that open itself opened is closed.
RecordReader::~RecordReader() {
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

std::optional<InputKind> RecordReader::kindOfName(const std::string& path) {
    if (endsWith(path, ".csv"))
        return InputKind::Csv;
    if (endsWith(path, ".jsonl") || endsWith(path, ".json"))
        return InputKind::Jsonl;
    if (endsWith(path, ".txt"))
        return InputKind::List;
    return std::nullopt;
}

bool RecordReader::open(const std::string& path, std::string* error,
                        std::optional<InputKind> kind) {
    const bool standardInput = path == "-";
    m_name = standardInput ? "standard input" : path;
    m_fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_ownsFd = !standardInput;
    struct stat st {};
    // A directory opens fine, so it is turned away here with EISDIR as the reason; errno is used
    // only when the open itself failed.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        *error = "cannot read " + m_name + ": " + std::strerror(m_fd < 0 ? errno : EISDIR);
        return false;
    }
    // A name's ending decides the kind only for a real file, and only when the caller gave none;
    // otherwise the parser decides from the first line.
    if (!kind && !standardInput)
        kind = kindOfName(path);
    m_parser = RecordParser(kind);
    // Reading the first block now makes an unreadable file fail here, before any output.
    if (!fill(error))
        return false;
    // "PK\x03\x04" is the zip local-header signature; a buffer under four bytes, such as an empty
    // file, never matches and is read as text.
    if (m_buffer.compare(0, 4, "PK\x03\x04") != 0)
        return true;
    // A workbook is read whole, its first sheet taken as csv with a header row.
    if (standardInput) {
        *error = "cannot read a workbook from standard input: name its file";
        return false;
    }
    std::optional<std::string> csv = XlsxSheetAsCsv(path, error);
    if (!csv)
        return false;
    m_buffer = std::move(*csv);
    m_pos = 0;
    // With m_eof set and the whole csv in the buffer, fill is never called on the descriptor
    // again.
    m_eof = true;
    m_parser = RecordParser(InputKind::Csv);
    return true;
}

bool RecordReader::fill(std::string* error) {
    // Only the unread tail, a partial line, is kept; the new block goes after it.
    m_buffer.erase(0, m_pos);
    m_pos = 0;
    const size_t kept = m_buffer.size();
    m_buffer.resize(kept + kBlockSize);
    ssize_t n;
    do {
        n = ::read(m_fd, m_buffer.data() + kept, kBlockSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_buffer.resize(kept);
        *error = "cannot read " + m_name + ": " + std::strerror(errno);
        return false;
    }
    m_buffer.resize(kept + static_cast<size_t>(n));
    // A zero-byte read marks the end of input.
    m_eof = n == 0;
    return true;
}

bool RecordReader::nextLine(std::string_view& line, std::string* error) {
    for (;;) {
        const size_t end = m_buffer.find('\n', m_pos);
        if (end != std::string::npos) {
            line = std::string_view(m_buffer).substr(m_pos, end - m_pos);
            m_pos = end + 1;
            return true;
        }
        // At the end, a last line without a line feed is still returned once; the next call finds
        // nothing and returns false.
        if (m_eof) {
            if (m_pos >= m_buffer.size())
                return false;
            line = std::string_view(m_buffer).substr(m_pos);
            m_pos = m_buffer.size();
            return true;
        }
        if (!fill(error))
            return false;
    }
}

bool RecordReader::next(Record& record, std::string* error) {
    error->clear();
    for (;;) {
        std::string_view line;
        if (!nextLine(line, error))
            return false;
        // A quoted csv field may hold a line break: the record goes on on the next line.
        if (m_parser.kind() != InputKind::Jsonl && m_parser.kind() != InputKind::List &&
            RecordParser::opensQuote(line)) {
            m_joined.assign(line);
            std::string_view more;
            // The loop also stops at the end of input with the quote still open; the joined text
            // is then parsed as it stands.
            while (RecordParser::opensQuote(m_joined) && nextLine(more, error)) {
                m_joined += '\n';
                m_joined.append(more);
            }
            // error was cleared at the start of next, so any text here comes from a failed read,
            // not from a clean end.
            if (!error->empty())
                return false;
            line = m_joined;
        }
        if (m_parser.parse(line, record))
            return true;
        // A false parse with no error is a header or blank line, so the loop reads on.
        if (!m_parser.error().empty()) {
            *error = m_name + ": " + m_parser.error();
            return false;
        }
    }
}

} // namespace lanzhou::report
