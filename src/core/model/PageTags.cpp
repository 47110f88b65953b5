#include "model/PageTags.h"

#include "model/PageExtras.h"
#include "model/Webpage.h"

namespace PageTags {

namespace {
QStringList cleaned(const QStringList &tags)
{
    QStringList result;
    for (const QString &tag : tags) {
        QString text = tag;
        text.replace(QLatin1Char(','), QLatin1Char(' '));
        text = text.simplified();
        if (!text.isEmpty() && !result.contains(text, Qt::CaseInsensitive))
            result.append(text);
    }
    return result;
}
} // namespace

QStringList Tags(const TWebPage &page)
{
    return Parse(QString::fromUtf8(page.ReservedTexts[PageExtras::TagsText]));
}

void SetTags(TWebPage &page, const QStringList &tags)
{
    page.ReservedTexts[PageExtras::TagsText] = cleaned(tags).join(QLatin1Char(',')).toUtf8();
}

QStringList Parse(const QString &line)
{
    return cleaned(line.split(QLatin1Char(',')));
}

QString Join(const QStringList &tags)
{
    return tags.join(QStringLiteral(", "));
}

} // namespace PageTags
