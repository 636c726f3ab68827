#pragma once

#include "Text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// The names of the built-in modifier lists: az, questions, prepositions and zh.
const std::vector<std::string>& ModifierListNames();

/// The patterns of built-in list `name` (GBK, "{}" standing for the keyword), in the order they
/// are asked; nothing for an unknown name. az: "{} a" to "{} z", "{} 0" to "{} 9"; questions:
/// "how {}" and the like; prepositions: "{} for" and the like; zh: "怎么{}", "{}多少钱" and the
/// like, without spaces.
std::optional<std::vector<Text>> BuiltInModifiers(std::string_view name);

/// True when `pattern` holds "{}" at a character start, so a keyword has a place in it.
bool HasKeywordHole(std::string_view pattern);

/// Applies a modifier pattern to `keyword`: each "{}" at a character start becomes the keyword.
Text ApplyModifier(std::string_view pattern, std::string_view keyword);

/// The patterns of a user's pattern file (GBK, CR LF lines): one per line, spaces and tabs around
/// it dropped, blank lines and lines starting with `#` skipped. Null with `error` naming the
/// first line whose pattern has no "{}", or saying the file holds no pattern.
std::optional<std::vector<Text>> ParseModifierPatterns(std::string_view text, std::string* error);

} // namespace lanzhou
