#pragma once

#include "RecordParser.h"

#include <optional>
#include <string>

namespace lanzhou::report {

/// Reads the records of one input file a block at a time, so that memory stays small whatever
/// the file's size.
class RecordReader {
public:
    RecordReader() = default;
    ~RecordReader();
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    /// Opens `path` ("-" is standard input); the kind comes from the name's ending (.csv, .jsonl,
    /// .json, .txt) or else from the first line, unless `kind` names it. False with `error` set
    /// when it cannot be read.
    bool open(const std::string& path, std::string* error,
              std::optional<InputKind> kind = std::nullopt);

    /// The next record, valid until the next call; false at the end or on a fault (`error` then
    /// says which file, line and problem, and is empty at a clean end).
    bool next(Record& record, std::string* error);

    /// The parser, for the kind and columns it found.
    const RecordParser& parser() const { return m_parser; }

    /// The kind a file name's ending names; nothing for other endings.
    static std::optional<InputKind> kindOfName(const std::string& path);

private:
    bool nextLine(std::string_view& line, std::string* error);
    bool fill(std::string* error);

    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_eof = false;
    std::string m_name;
    std::string m_buffer;
    size_t m_pos = 0;
    std::string m_joined;
    RecordParser m_parser;
};

} // namespace lanzhou::report
