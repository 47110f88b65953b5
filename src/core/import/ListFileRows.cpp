#include "import/ListFileRows.h"

#include "common/Utils.h"
#include "model/ValueStream.h"
#include "model/Webpage.h"
#include "platform/RegularFile.h"

#include <QDir>

namespace {
// The smallest record of each format: one tag byte per value.
constexpr qint64 MinRecordSize0 = 13;
constexpr qint64 MinRecordSize1 = 34;
} // namespace

bool ReadListFileRows(const QString &fileName, TImportRows &rows, TListFileRead &read)
{
    read = {};
    QByteArray data;
    switch (ReadRegularFile(fileName, data, &read.Error)) {
    case TOpenResult::Opened:
        break;
    case TOpenResult::Missing:
    case TOpenResult::Failed:
        read.Error = QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(fileName));
        return false;
    case TOpenResult::NotRegular:
    case TOpenResult::ReadFailed:
        return false;
    }
    TValueReader reader(data);
    read.Major = reader.ReadInteger();
    read.Minor = reader.ReadInteger();
    read.Release = reader.ReadInteger();
    read.Format = reader.ReadInteger();
    if (!reader.Ok()) {
        read.Error = reader.ErrorText();
        return false;
    }
    if (read.Format >= 2) {
        read.LaterFormat = true;
        return false;
    }
    const int count = reader.ReadInteger();
    const qint64 minRecord = read.Format > 0 ? MinRecordSize1 : MinRecordSize0;
    if (reader.Ok() && (count < 0 || qint64(count) * minRecord > reader.Remaining()))
        read.Error = TValueReader::ReadErrorText(); // more records than the file can hold
    if (!reader.Ok())
        read.Error = reader.ErrorText();
    if (!read.Error.isEmpty())
        return false;

    TImportRows found;
    found.reserve(count);
    TWebPage scratch; // never a member of the page list
    for (int i = 0; i < count; ++i) {
        scratch.ReadFrom(reader, read.Format);
        if (!reader.Ok()) {
            read.Error = reader.ErrorText();
            return false;
        }
        found.append({scratch.Description, scratch.URL, true});
    }
    rows = found;
    return true;
}

QString LaterListFormatText(const TListFileRead &read)
{
    return QStringLiteral("The list of web pages you are trying to import was saved using a "
                          "later version of Tavrel:\nYou are running Tavrel ")
            + VersionText() + QStringLiteral(", the web page list was saved by Tavrel ")
            + QStringLiteral("%1.%2.%3").arg(read.Major).arg(read.Minor).arg(read.Release)
            + QStringLiteral(".\n\n")
            + QStringLiteral("Loading web pages saved in future versions is not supported - "
                             "please upgrade.");
}
