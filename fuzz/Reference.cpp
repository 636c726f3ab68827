/*
 * Gives two independent extractions to check ExtractRelatedKeywords against. ReferenceExtract
 * scans byte by byte for the GBK start text and takes the shortest run up to "</table></div>". It
 * rewrites up to 30 encodeURIComponent(' markers as '-', then takes every run between a '-' and
 * the next quote as a keyword, each followed by CR LF. UnboundedRegexExtract does the same with
 * two Boost regexes and ReplaceText, and reports false when Boost throws. The only state is the
 * two static regexes, built on the first call.
 */
#include "Reference.h"

#include "Gbk.h"

#include <boost/regex.hpp>

#include <stdexcept>

namespace lanzhou::fuzz {

namespace {

const std::string_view kEnd = "</table></div>";
const std::string_view kMarker = "encodeURIComponent('";

// The bounds check comes first, so a position near or past the end gives false instead of making
// compare throw out_of_range.
bool startsAt(std::string_view text, size_t at, std::string_view what) {
    return at + what.size() <= text.size() && text.compare(at, what.size(), what) == 0;
}

// At most 30 markers replaced, recognised only where a character begins.
Text replaceMarkers(std::string_view block) {
    Text out;
    int replaced = 0;
    size_t i = 0;
    while (i < block.size()) {
        if (replaced < 30 && startsAt(block, i, kMarker)) {
            out += '-';
            i += kMarker.size();
            ++replaced;
            continue;
        }
        // A byte of 0x80 or more starts a two-byte GBK character that is copied whole, so a marker
        // is never matched at a second byte. take clips a lead byte that is the block's last byte:
        // a lone trailing "\xB0" gives width 2 but take 1.
        const size_t width = static_cast<unsigned char>(block[i]) >= 0x80 ? 2 : 1;
        const size_t take = width < block.size() - i ? width : block.size() - i;
        out.append(block.substr(i, take));
        i += take;
    }
    return out;
}

} // namespace

RelatedKeywords ReferenceExtract(std::string_view page) {
    const Text start = gbk("相关搜索：");
    // The leftmost start with the shortest run up to an end.
    for (size_t s = 0; s < page.size(); ++s) {
        if (!startsAt(page, s, start))
            continue;
        for (size_t e = s + start.size(); e <= page.size(); ++e) {
            if (!startsAt(page, e, kEnd))
                continue;
            const Text block = replaceMarkers(page.substr(s + start.size(), e - s - start.size()));
            RelatedKeywords result{true, ""};
            size_t from = 0;
            bool more = true;
            while (more) {
                more = false;
                // After each keyword the search restarts past its closing quote. A '-' with no
                // later quote ends the loop, as the lazy "-(.*?)'" needs a quote. For example,
                // "-a'-b" gives only "a\r\n".
                for (size_t d = from; d < block.size() && !more; ++d) {
                    if (block[d] != '-')
                        continue;
                    for (size_t q = d + 1; q < block.size(); ++q) {
                        if (block[q] == '\'') {
                            result.keywords += block.substr(d + 1, q - d - 1) + "\r\n";
                            from = q + 1;
                            more = true;
                            break;
                        }
                    }
                }
            }
            return result;
        }
    }
    // With no start text, or no end after the first start, the result is a default
    // RelatedKeywords, since any later start has no end either.
    return {};
}

bool UnboundedRegexExtract(std::string_view page, RelatedKeywords& out) {
    static const boost::regex block(gbk("相关搜索：(.*?)</table></div>"));
    static const boost::regex keyword("-(.*?)'");
    try {
        boost::cmatch match;
        if (!boost::regex_search(page.data(), page.data() + page.size(), match, block)) {
            out = {};
            return true;
        }
        // The cap of 30 rewritten markers matches the cap in replaceMarkers.
        const Text rewritten =
            ReplaceText(std::string_view(match[1].first, match[1].length()), kMarker, "-", 1, 30);
        out = {true, ""};
        boost::cregex_iterator it(rewritten.data(), rewritten.data() + rewritten.size(), keyword);
        for (; it != boost::cregex_iterator(); ++it)
            out.keywords += (*it)[1].str() + "\r\n";
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace lanzhou::fuzz
