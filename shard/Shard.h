#pragma once

#include "Text.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// Which of `count` shards (0 to count - 1) the seed `seed` (GBK) falls in: a hash of its bytes,
/// the same in every run and on every machine. `count` must be 1 or more.
size_t ShardOf(std::string_view seed, size_t count);

/// The lines of `seeds` (GBK, CR LF) that fall in shard `index` of `count`, in their order, each
/// followed by CR LF; empty lines are dropped, as a crawl asks nothing for them.
Text SeedsOfShard(std::string_view seeds, size_t index, size_t count);

/// "K/N" as shard K (1 to N) of N shards, N up to a million; nothing for anything else.
std::optional<std::pair<size_t, size_t>> ParseShard(std::string_view text);

/// One part to join: its bytes and its name for messages.
struct ShardOutput {
    std::string name;
    std::string bytes;
};

/// Joins the csv or jsonl record outputs of a crawl's shards into one: the records of each seed
/// of `seeds` (GBK lines, in the order given) in turn, each seed's in the order its part holds
/// them; csv keeps the parts' byte-order mark and header. Hands the bytes to `write` only when
/// every part could be read; false with `error` set to one line when a part is not crawl records,
/// the parts differ in form, or a record names a seed not among `seeds`.
bool MergeShards(const std::vector<ShardOutput>& parts, std::string_view seeds,
                 const std::function<void(std::string_view)>& write, std::string* error);

} // namespace lanzhou
