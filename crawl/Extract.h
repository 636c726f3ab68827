#pragma once

#include "Text.h"

#include <string_view>

namespace lanzhou {

/// What a result page says about a keyword's related searches.
struct RelatedKeywords {
    /// True when the page held a related-searches block, even an empty one.
    bool blockFound = false;
    /// The keywords in page order, each followed by CR LF; empty when no block was found.
    Text keywords;

    bool operator==(const RelatedKeywords&) const = default;
};

/// Cuts the first related-searches block out of `page` and collects its keywords; total on any
/// bytes and linear in the page size, so a hostile page cannot stall or throw.
RelatedKeywords ExtractRelatedKeywords(std::string_view page);

} // namespace lanzhou
