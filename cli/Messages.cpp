/*
 * Prints usage errors, which name the command and point to its help, and converts text for the
 * terminal's locale.
 */
#include "Commands.h"

#include "Encoding.h"
#include "Gbk.h"

#include <cstdio>
#include <langinfo.h>

namespace lanzhou::cli {

int usageError(const std::string& command, const std::string& problem) {
    const std::string program = command.empty() ? "lanzhou-cli" : "lanzhou-cli " + command;
    std::fprintf(stderr, "%s: %s (%s --help for more)\n", program.c_str(), problem.c_str(),
                 program.c_str());
    return kExitUsage;
}

std::string forLocale(const Text& text) {
    // A GBK or GB18030 locale gets the bytes unchanged; any other codeset gets UTF-8.
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset == "GBK" || codeset == "GB18030")
        return text;
    return gbkToUtf8(text);
}

} // namespace lanzhou::cli
