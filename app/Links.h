#pragma once

#include <array>
#include <string>

namespace lanzhou {

/// One link of the link strip: its caption (UTF-8) and its page inside the help folder.
struct HelpLink {
    const char* caption;
    const char* page;
};

/// The five links of the link strip, in order.
const std::array<HelpLink, 5>& linkStripLinks();

/// The page opened when the main window closes.
const char* closingPage();

/// The address of `page` in the help folder that ships beside the program in `programDir`, as a
/// file:// address.
std::string helpAddress(const std::string& programDir, const char* page);

} // namespace lanzhou
