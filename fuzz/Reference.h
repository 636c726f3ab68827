#pragma once

#include "Extract.h"

#include <string_view>

namespace lanzhou::fuzz {

/// The extraction done the plain way, position by position, with no regex and no shortcuts;
/// quadratic, so only for small pages.
RelatedKeywords ReferenceExtract(std::string_view page);

/// The extraction with the two patterns searched over the whole text, unbounded; true when
/// Boost finished (it gives up on large hostile texts), with the result in `out`.
bool UnboundedRegexExtract(std::string_view page, RelatedKeywords& out);

} // namespace lanzhou::fuzz
