#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// One crawl record's tie in the suggestion graph: `keyword` was suggested for `parent` (empty
/// when the record names none).
struct CrawlLink {
    Text keyword;
    Text parent;
};

/// The links of crawl records as `lanzhou-cli crawl --format csv|jsonl` writes them, UTF-8 (with
/// or without byte-order mark) or GBK, fields in GBK; csv needs a header naming `keyword` and
/// `parent` columns, jsonl one object per line with those members, other columns are ignored;
/// empty bytes give no links. Nothing, with `error` set to one line, when the bytes are no such
/// records.
std::optional<std::vector<CrawlLink>> ReadCrawlLinks(std::string_view bytes, std::string* error);

} // namespace lanzhou
