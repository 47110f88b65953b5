#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The bytes of a stored version as characters: through the charset the response declared,
// else the one a <meta> tag names, else UTF-8 when they are valid UTF-8, else Latin-1.
// Control characters other than tab and line breaks (binary data) show as U+FFFD.
QString DecodePage(const QByteArray &bytes, const QString &declaredCharset);
// The same with control characters left as they are.
QString DecodeCharacters(QByteArrayView bytes, const QString &declaredCharset);

// Whether the text looks like HTML (a document or a fragment with tags) rather than plain
// text or JSON.
bool LooksLikeHtml(const QString &text);

// The readable text of a page: for HTML the visible text only (no script, style, template or
// noscript contents, no comments), one line per block element, white space collapsed,
// entities decoded; any other text as it is, with its line breaks made LF. Pages above
// MaxParsedHtml characters, or nested deeper than MaxNesting elements, are shown as their
// source.
QString PageText(const QString &decoded);
inline constexpr qsizetype MaxParsedHtml = 16 * 1024 * 1024;
inline constexpr int MaxNesting = 1000;
