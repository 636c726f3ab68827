#include "Fonts.h"

#include <QFont>
#include <QString>
#include <QStringList>

namespace lanzhou {

void installFontSubstitutes() {
    // Debian has no SimSun; AR PL UMing is the Song-style face it ships.
    QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                               QStringList{QStringLiteral("AR PL UMing CN"),
                                           QStringLiteral("SimSun"),
                                           QStringLiteral("Noto Serif CJK SC")});
}

} // namespace lanzhou
