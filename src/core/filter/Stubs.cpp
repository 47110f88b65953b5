// Placeholders until the filters land; each function moves to its own file.
#include "filter/Select.h"

TSelection SelectHtml(const QString &, TSelectKind, const QString &, const QString &, bool)
{
    return {};
}
TSelection SelectJson(const QByteArray &, const QString &)
{
    return {};
}
QString CssToXPath(const QString &, QString *)
{
    return {};
}
QString XPathError(const QString &)
{
    return {};
}
QString JqError(const QString &)
{
    return {};
}
