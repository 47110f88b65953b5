/*
 * Supplies the about box's build-time links, the compile-stamp text and the folder holding the
 * page list.
 */
#include "common/AboutInfo.h"

#include <QFileInfo>

#ifndef TAVREL_HOMEPAGE
// A link not defined at build time becomes an empty string, which hides its row.
#define TAVREL_HOMEPAGE ""
#endif
#ifndef TAVREL_EMAIL
#define TAVREL_EMAIL ""
#endif
#ifndef TAVREL_GIFTPAGE
#define TAVREL_GIFTPAGE ""
#endif

const TAboutLinks &BuiltAboutLinks()
{
    static const TAboutLinks links{QString::fromUtf8(TAVREL_HOMEPAGE),
                                   QString::fromUtf8(TAVREL_EMAIL),
                                   QString::fromUtf8(TAVREL_GIFTPAGE)};
    return links;
}

QString CompiledText(const char *date, const char *time)
{
    return QStringLiteral("Compiled: ") + QLatin1String(date) + QLatin1Char(' ')
            + QLatin1String(time);
}

// The inner QFileInfo makes a relative list name absolute first, so the folder returned is
// absolute as well.
QString DataFolderOf(const QString &pageListFileName)
{
    return QFileInfo(QFileInfo(pageListFileName).absoluteFilePath()).absolutePath();
}
