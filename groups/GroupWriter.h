#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lanzhou {

/// The forms groups are written in.
enum class GroupFormat { Txt, Csv, Jsonl };

/// Writes groups of keywords (a name, a count and the members) and hands the bytes to `write`:
/// txt gives a heading line `name (count)` and each member indented by two spaces, CR LF after
/// each line; csv a header `KIND,count,keyword` and a row per member (CR LF, with a byte-order
/// mark in UTF-8); jsonl an object `{"KIND":…,"count":…,"keywords":[…]}` per group.
class GroupWriter {
public:
    /// `kind` names the groups' column (`word`, `cluster`); texts are given in GBK and written in
    /// UTF-8 when `utf8` is set.
    GroupWriter(GroupFormat format, bool utf8, std::string kind,
                std::function<void(std::string_view)> write);

    /// Writes what comes before the first group (the csv header).
    void begin();
    /// Starts a group; its members follow.
    void group(std::string_view name, size_t count);
    /// Writes one member of the current group.
    void member(std::string_view keyword);
    /// Ends the current group; also ends a group without members.
    void endGroup();

private:
    std::string encode(std::string_view text) const;
    void csvField(std::string_view value);
    void jsonString(std::string_view value);

    GroupFormat m_format;
    bool m_utf8;
    std::string m_kind;
    std::function<void(std::string_view)> m_write;
    std::string m_name;
    std::string m_count;
    std::string m_line;
    bool m_firstMember = true;
};

} // namespace lanzhou
