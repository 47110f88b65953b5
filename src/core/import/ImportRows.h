#pragma once

#include <QList>
#include <QString>

// One link offered for import: the row's caption, its address and whether it is ticked.
struct TImportRow
{
    QString Name;
    QString URL;
    bool Checked = true;
};

using TImportRows = QList<TImportRow>;

// The address as imported: only "http://" and "https://" links are taken (empty for any
// other), without a fragment.
QString ImportableAddress(const QString &address);
