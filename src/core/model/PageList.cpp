#include "model/PageList.h"

#include "common/Utils.h"
#include "model/ValueStream.h"
#include "platform/AtomicFile.h"
#include "platform/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace {
// Every file this program writes has format 1; format 0 records lack values 14 to 34.
constexpr int WrittenFormat = 1;
// The smallest record of each format: one tag byte per value.
constexpr qint64 MinRecordSize0 = 13;
constexpr qint64 MinRecordSize1 = 34;

QString ShownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

QString LaterVersionText(int major, int minor, int release)
{
    return QStringLiteral("Your list of web pages was saved using a later version of Tavrel.\n")
            + QStringLiteral("You are running Tavrel ") + VersionText()
            + QStringLiteral(", the web page list was saved by Tavrel ")
            + QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release) + QStringLiteral(".\n")
            + QStringLiteral("Loading web pages saved in later versions is not supported.\n\n")
            + QStringLiteral("From version 1.0.5, Tavrel automatically stores version-dependant "
                             "backups of your web pages.\n")
            + QStringLiteral("Automatic backups are stored in the following directory: (make a "
                             "note of this)\n")
            + BackupFolder() + QStringLiteral("\n\n")
            + QStringLiteral("Do you wish to read the help regarding restoring backups?");
}
} // namespace

TPageList::TPageList(QObject *parent)
    : QObject(parent)
    , TTypedList<TWebPage>(true)
{ }

TPageList::~TPageList() = default;

bool TPageList::LoadPages(const TListTransfer *import)
{
    const QString fileName = import ? import->FileName : PageListFileName();
    if (!QFileInfo::exists(fileName))
        return import == nullptr;

    // Pages read so far; they join the list in one step, also when the file turns out
    // to be damaged further on.
    std::vector<std::unique_ptr<TWebPage>> loaded;
    const auto addLoaded = [this, &loaded] {
        QList<TWebPage *> pages;
        pages.reserve(qsizetype(loaded.size()));
        for (std::unique_ptr<TWebPage> &page : loaded)
            pages.append(page.release());
        loaded.clear();
        AddMany(pages);
    };
    const auto fail = [&addLoaded](const QString &text) {
        addLoaded();
        ShowMessage(text, MsgIcon::Error);
        return false;
    };

    QByteArray data;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot open file %1").arg(ShownName(fileName)));
        data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot open file %1").arg(ShownName(fileName)));
    }

    TValueReader reader(data);
    LaterVersionFound = false;
    const int major = reader.ReadInteger();
    const int minor = reader.ReadInteger();
    const int release = reader.ReadInteger();
    const int format = reader.ReadInteger();
    if (!reader.Ok())
        return fail(reader.ErrorText());

    if (format >= 2) {
        const MsgResult answer = ShowMessage(LaterVersionText(major, minor, release),
                                             MsgIcon::Error, MsgButtons::YesNo);
        if (answer == MsgResult::Yes)
            Q_EMIT RestoreHelpRequested();
        // The caller ends the program; nothing may overwrite the newer file.
        LaterVersionFound = true;
        return true;
    }

    const int count = reader.ReadInteger();
    if (!reader.Ok())
        return fail(reader.ErrorText());
    const qint64 minRecord = format > 0 ? MinRecordSize1 : MinRecordSize0;
    if (qint64(count) * minRecord > reader.Remaining())
        return fail(TValueReader::ReadErrorText());

    if (import) {
        if (count != import->Marks.size()) {
            ShowMessage(QStringLiteral("There was an error importing the web pages."),
                        MsgIcon::Error);
            return false;
        }
        if (import->Overwrite) {
            // Pages under check stay; the note names them from the last to the first.
            QString note;
            for (int i = Count() - 1; i >= 0; --i) {
                TWebPage *page = Items(i);
                if (page->Checking)
                    note += page->Description + QLatin1Char('\n');
                else
                    Destroy(i);
            }
            if (!note.isEmpty())
                ShowMessage(QStringLiteral("The following pages were not overwritten as they "
                                           "were in the process of being checked:\n\n")
                                    + note,
                            MsgIcon::Warning);
        }
    }

    loaded.reserve(size_t(qMax(count, 0)));
    for (int i = 0; i < count; ++i) {
        auto page = std::make_unique<TWebPage>();
        page->ReadFrom(reader, format);
        if (!reader.Ok())
            return fail(reader.ErrorText()); // the partly read record is dropped
        if (!import || import->Marks.at(i))
            loaded.push_back(std::move(page));
    }
    addLoaded();
    Q_EMIT PagesLoaded();
    return true;
}

bool TPageList::SavePages(const TListTransfer *exportTo)
{
    if (LaterVersionFound)
        return true;
    const QString fileName = exportTo ? exportTo->FileName : PageListFileName();
    const auto ticked = [this, exportTo](int i) {
        return !exportTo || (i < exportTo->Marks.size() && exportTo->Marks.at(i));
    };

    for (;;) {
        int count = 0;
        for (int i = 0; i < Count(); ++i)
            count += ticked(i) ? 1 : 0;

        QByteArray data;
        data.reserve(qsizetype(16) + qsizetype(count) * 256);
        TValueWriter writer(data);
        const TVersion &version = ProgramVersion();
        writer.WriteInteger(version.Major);
        writer.WriteInteger(version.Minor);
        writer.WriteInteger(version.Release);
        writer.WriteInteger(WrittenFormat);
        writer.WriteInteger(count);
        for (int i = 0; i < Count(); ++i)
            if (ticked(i))
                Items(i)->WriteTo(writer);

        if (WriteFileAtomically(fileName, data))
            return true;

        const QString text = (exportTo ? QStringLiteral("Tavrel was unable to export the list of "
                                                        "web pages.\n\n")
                                       : QStringLiteral("Tavrel was unable to save the list of web "
                                                        "pages.\n\n"))
                + QStringLiteral("Check that you have write permissions to:\n")
                + ShownName(fileName) + QStringLiteral("\n\nRetry?");
        if (ShowMessage(text, MsgIcon::Error, MsgButtons::YesNo) != MsgResult::Yes)
            return false;
    }
}
