#pragma once

#include "Text.h"

#include <QString>
#include <string_view>

namespace lanzhou {

/// GBK text as a QString for captions, titles and one-line boxes; lossless with `fromQString`.
QString toQString(std::string_view text);

/// A QString back to GBK; characters GBK lacks become GB18030 four-byte forms.
Text fromQString(const QString& text);

/// GBK text as it goes into a multi-line editor: each CR LF is a line break; a lone CR or LF, the
/// Unicode line and paragraph separators and U+FDD0 and U+FDD1 become private characters, so
/// that `fromEditorText` gives back every byte.
QString toEditorText(std::string_view text);

/// An editor's raw document text (blocks separated by U+2029, as `QTextDocument::toRawText`
/// gives it) back to GBK: each line break becomes CR LF.
Text fromEditorText(const QString& raw);

/// `text` without its NUL and U+001A characters, which would end a file's text when read back.
Text withoutTextEnds(std::string_view text);

/// `text` without U+0000 and U+001A, which would end a file's text when read back.
QString withoutTextEnds(const QString& text);

} // namespace lanzhou
