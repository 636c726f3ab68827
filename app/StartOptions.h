#pragma once

#include "Source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lanzhou {

/// What the window program's command line asks for.
struct StartOptions {
    bool help = false;
    bool version = false;
    /// The folder to work in ("--data"); empty keeps the current working folder.
    std::string dataFolder;
    /// The crawl's source as given ("--source"), checked by `crawlContextFor`; empty when the
    /// option had no value.
    std::optional<std::string> source;
    /// One line naming the first argument that was not understood; empty when all were.
    std::string error;
};

/// Reads the arguments after the program name ("--data DIR", "--data=DIR", "--version",
/// "-h"/"--help"); anything else sets `error`. Qt's own options must be taken out first.
StartOptions parseStartOptions(const std::vector<std::string>& arguments);

/// The crawl context `options` asks for: null (the original service) without "--source";
/// false with `error` set to one line listing the valid names when the value names no source.
bool crawlContextFor(const StartOptions& options, std::shared_ptr<const CrawlContext>* context,
                     std::string* error);

/// The text "--help" prints: usage, what the program does and each option.
std::string startOptionsHelp();

/// Makes `folder` the working folder, creating it and its parents when missing; false with
/// `error` set to one line when that fails.
bool enterDataFolder(const std::string& folder, std::string* error);

} // namespace lanzhou
