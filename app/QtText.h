#pragma once

#include "Text.h"

#include <QString>
#include <string_view>

namespace lanzhou {

/// GBK text as a QString for captions, titles and one-line boxes; lossless with `fromQString`.
QString toQString(std::string_view text);

/// A QString back to GBK; characters GBK lacks become GB18030 four-byte forms.
Text fromQString(const QString& text);

/// GBK text as it goes into a multi-line editor: each CR LF is a line break; a lone CR or LF and
/// the Unicode line and paragraph separators become private characters, so that `fromEditorText`
/// gives back every byte.
QString toEditorText(std::string_view text);

/// An editor's raw document text (blocks separated by U+2029, as `QTextDocument::toRawText`
/// gives it) back to GBK: each line break becomes CR LF.
Text fromEditorText(const QString& raw);

} // namespace lanzhou
