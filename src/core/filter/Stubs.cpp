// Placeholders until the filters land; each function moves to its own file.
#include "filter/FilterRules.h"
#include "filter/Pipeline.h"

bool TFilterRules::IsEmpty() const
{
    return *this == TFilterRules{};
}
QString TFilterRules::Summary() const
{
    return {};
}
TFilterRules TFilterRules::Of(const TWebPage &)
{
    return {};
}
void TFilterRules::StoreIn(TWebPage &) const { }
QString RefusedRule(const TFilterRules &)
{
    return {};
}
TFiltered ApplyFilters(const QByteArray &, const QString &, const QString &, const QString &,
                       const TFilterRules &)
{
    return {};
}
bool ChangeAlerts(const TFilterRules &, const QByteArray &, const QByteArray &)
{
    return true;
}
QList<TFilterLine> MarkIgnored(const TFilterRules &, const QString &)
{
    return {};
}
