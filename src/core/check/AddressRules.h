#pragma once

// The rules for the address of a monitored page: the checks on what the user typed, and
// what the test download's document tells about the page.

#include "platform/Messages.h"
#include <QByteArrayView>

#include <QString>
#include <optional>

// Whether a text (the clipboard's) begins with "http://" or "https://" in any case; nothing
// before the scheme, not even a blank.
bool StartsWithWebScheme(const QString &text);

// The address checks: "ftp://" is refused; an address without "http://" or "https://" is
// offered the prefix, and one with "#" is offered the cut before it (both answered Yes
// without asking when `autoValidate` is set). The questions and the refusals go to `ask`. The
// accepted address, or nothing when refused.
std::optional<QString> ValidateURL(const QString &address, bool autoValidate, const TAsk &ask);

// Whether the document holds "<frameset" in any case. A mismatching byte is not tried again
// as the start of a match, so "<<frameset" is not found.
bool ContainsFrameset(QByteArrayView document);
// The text between the first "<title>" and the "</title>" after it (tags in any case),
// without control characters and cut to 80 characters; empty when either tag is missing.
// Entities are left as they are. The document is read in the charset the response declared,
// else as its page text is (DecodePage).
QString FindPageTitle(QByteArrayView document, const QString &declaredCharset = {});
