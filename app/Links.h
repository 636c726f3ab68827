#pragma once

#include <QUrl>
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

/// The help folder for the program in `programDir`: "help" beside it when there is one (a build
/// folder), otherwise the installed "../share/lanzhou/help".
std::string helpFolder(const std::string& programDir);

/// The file:// address of `page` in the help folder that ships beside the program in
/// `programDir`; a folder name with "#", "%" or "?" stays part of the path.
QUrl helpAddress(const std::string& programDir, const char* page);

} // namespace lanzhou
