#pragma once

#include <QList>
#include <QStringList>

class TWebPage;

// A page's tags: words or folder paths the user groups pages by, kept comma-separated in the
// page's record (PageExtras::TagsText). A page without tags keeps that value empty.
namespace PageTags {
// The page's tags, in the order they were given.
QStringList Tags(const TWebPage &page);
// Stores `tags`: each trimmed, a comma inside one turned into a space (the comma separates
// them), empty ones and repeats (ignoring case) dropped.
void SetTags(TWebPage &page, const QStringList &tags);
// The tags typed on one line, comma-separated.
QStringList Parse(const QString &line);
// The tags as the user types them: "news, Bookmarks Toolbar/Sport".
QString Join(const QStringList &tags);
// Every tag of the pages once (ignoring case, as first met), in alphabetical order.
QStringList Collect(const QList<TWebPage *> &pages);
} // namespace PageTags
