#include "Suggest.h"

#include "Charset.h"
#include "Gbk.h"
#include "Utf8.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <vector>

namespace lanzhou {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The code points the lossless bridge uses for bytes that are not GBK.
bool isRawByte(char32_t c) {
    return c >= kRawByteBase + 0x80 && c <= kRawByteBase + 0xFF;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Reads the events of one JSON value and keeps the strings of the second member of the
// outermost array; any other shape is refused. Nothing is built for the rest of the value.
class SuggestionsReader : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (inCompletions())
            m_completions.push_back(std::move(value));
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override { return open(false); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    /// True when the value was an array whose second member was an array.
    bool complete() const { return m_done && m_sawCompletions; }
    std::vector<std::string>& completions() { return m_completions; }

private:
    // At depth 1 the outermost array's members are counted; member 2 at depth 2 is read.
    bool inCompletions() const { return m_depth == 2 && m_member == 2 && m_sawCompletions; }
    bool scalar() {
        if (m_depth == 0)
            return false;
        if (m_depth == 1)
            ++m_member;
        return true;
    }
    bool open(bool array) {
        if (m_depth == 0 && !array)
            return false;
        if (m_depth == 1) {
            ++m_member;
            if (m_member == 2)
                m_sawCompletions = array;
        }
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        if (m_depth == 0)
            m_done = true;
        return true;
    }

    size_t m_depth = 0;
    size_t m_member = 0;
    bool m_sawCompletions = false;
    bool m_done = false;
    std::vector<std::string> m_completions;
};

} // namespace

std::string PercentEncodeKeyword(const Text& keyword) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string utf8;
    for (const char32_t c : GbkToUtf32(keyword))
        AppendUtf8(utf8, isRawByte(c) ? char32_t(0xFFFD) : c);
    std::string out;
    out.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c)) {
            out += byte;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string SuggestionUrl(std::string_view urlTemplate, const Text& keyword) {
    const std::string encoded = PercentEncodeKeyword(keyword);
    std::string url;
    for (size_t at = urlTemplate.find(kSearchTerms); at != std::string_view::npos;
         at = urlTemplate.find(kSearchTerms)) {
        url.append(urlTemplate.substr(0, at));
        url += encoded;
        urlTemplate.remove_prefix(at + kSearchTerms.size());
    }
    url.append(urlTemplate);
    return url;
}

bool IsBlockedAnswer(std::string_view contentType, std::string_view body) {
    std::string type(contentType.substr(0, contentType.find(';')));
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t start = type.find_first_not_of(" \t");
    const size_t end = type.find_last_not_of(" \t");
    type = start == std::string::npos ? "" : type.substr(start, end - start + 1);
    if (type == "text/html" || type == "application/xhtml+xml")
        return true;
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    const size_t first = body.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && body[first] == '<';
}

std::optional<Text> ParseSuggestions(std::string_view body, std::string_view contentType,
                                     const Text& query) {
    if (body.size() > kMaxSuggestionBytes)
        return std::nullopt;
    const std::string json = DecodeToUtf8(body, contentType);
    // JSONP callbacks and anti-XSSI guards stand around the array; what follows it is ignored.
    const size_t open = json.find('[');
    if (open == std::string::npos)
        return std::nullopt;
    SuggestionsReader reader;
    if (!nlohmann::json::sax_parse(json.begin() + static_cast<std::ptrdiff_t>(open), json.end(),
                                   &reader, nlohmann::json::input_format_t::json, false) ||
        !reader.complete())
        return std::nullopt;

    Text keywords;
    for (const std::string& completion : reader.completions()) {
        std::u32string chars = Utf8ToUtf32(completion);
        std::erase_if(chars, isControl);
        // The bridge writes these code points as single raw bytes, which could join the line
        // end that follows into one character; from a service they are just unknown.
        for (char32_t& c : chars)
            if (isRawByte(c))
                c = 0xFFFD;
        if (chars.empty())
            continue;
        Text keyword = Utf32ToGbk(chars);
        if (keyword == query)
            continue;
        keywords += keyword;
        keywords += "\r\n";
    }
    return keywords;
}

} // namespace lanzhou
