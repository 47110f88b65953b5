#include "model/PageList.h"

#include "common/Utils.h"
#include "model/ListSaveHook.h"
#include "model/ValueStream.h"
#include "platform/AtomicFile.h"
#include "platform/Messages.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <memory>
#include <vector>

namespace {
QHash<const TPageList *, std::function<void()>> &beforeListSave()
{
    static QHash<const TPageList *, std::function<void()>> hooks;
    return hooks;
}

void RunBeforeListSave(const TPageList *list)
{
    const auto hook = beforeListSave().constFind(list);
    if (hook != beforeListSave().cend())
        (*hook)();
}

// Every file this program writes has format 1; format 0 records lack values 14 to 34.
constexpr int WrittenFormat = 1;
// The smallest record of each format: one tag byte per value.
constexpr qint64 MinRecordSize0 = 13;
constexpr qint64 MinRecordSize1 = 34;

QString ShownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

// The message of a list file that could not be written, with the system's reason on a line of
// its own: a full disk is not a matter of permissions.
QString SaveFailureText(bool exporting, const QString &fileName, const QString &reason)
{
    QString text = (exporting ? QStringLiteral("Tavrel was unable to export the list of web "
                                               "pages.\n\n")
                              : QStringLiteral("Tavrel was unable to save the list of web "
                                               "pages.\n\n"))
            + QStringLiteral("Check that you have write permissions to:\n") + ShownName(fileName);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

// The whole file; false when it cannot be read.
bool ReadWholeFile(const QString &fileName, QByteArray &data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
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

bool TPageList::LoadPages(const TAsk &ask, const TListTransfer *import)
{
    const QString fileName = import ? import->FileName : PageListFileName();
    if (!QFileInfo::exists(fileName))
        return import == nullptr;
    QByteArray data;
    QString readError;
    const TOpenResult read = ReadRegularFile(fileName, data, &readError);
    if (read == TOpenResult::NotRegular)
        return LoadFailed(ask, readError);
    if (read != TOpenResult::Opened)
        return LoadFailed(ask, QStringLiteral("Cannot open file %1").arg(ShownName(fileName)));

    // The list file itself, when the load fails part-way, is kept as it was before the next
    // save replaces it.
    const auto failed = [this, &ask, import, &fileName, &data](const QString &text) {
        return import ? LoadFailed(ask, text) : ListFileDamaged(ask, fileName, data, text);
    };
    TValueReader reader(data);
    LaterVersionFound = false;
    const int major = reader.ReadInteger();
    const int minor = reader.ReadInteger();
    const int release = reader.ReadInteger();
    const int format = reader.ReadInteger();
    if (!reader.Ok())
        return failed(reader.ErrorText());
    if (format >= 2) {
        // Set before the question: a session end while it is on screen saves nothing over
        // the newer file either.
        LaterVersionFound = true;
        const MsgResult answer = ask(
                {LaterVersionText(major, minor, release), {}, MsgIcon::Error, MsgButtons::YesNo});
        if (answer == MsgResult::Yes)
            Q_EMIT RestoreHelpRequested();
        // The caller ends the program.
        return true;
    }

    const int count = reader.ReadInteger();
    if (!reader.Ok())
        return failed(reader.ErrorText());
    const qint64 minRecord = format > 0 ? MinRecordSize1 : MinRecordSize0;
    if (count < 0 || qint64(count) * minRecord > reader.Remaining())
        return failed(TValueReader::ReadErrorText());
    if (import && !PrepareImport(ask, *import, count))
        return false;
    QString error;
    ReadRecords(reader, format, count, import, error);
    // Bytes after the last record: the count was damaged, and pages would be lost unseen.
    if (error.isEmpty() && reader.Remaining() > 0)
        error = TValueReader::ReadErrorText();
    if (!error.isEmpty())
        return failed(error);
    Q_EMIT PagesLoaded();
    return true;
}

void SetBeforeListSave(const TPageList *list, std::function<void()> hook)
{
    if (hook)
        beforeListSave().insert(list, std::move(hook));
    else
        beforeListSave().remove(list);
}

QString DamagedCopyName(const QString &fileName, int number)
{
    return fileName + QStringLiteral(".damaged")
            + (number > 1 ? QStringLiteral(".%1").arg(number) : QString());
}

bool TPageList::ListFileDamaged(const TAsk &ask, const QString &fileName, const QByteArray &data,
                                const QString &text)
{
    // Never over an earlier copy: each damaged file stays as it was found.
    QString kept;
    for (int number = 1; number < 1000 && kept.isEmpty(); ++number) {
        QFile copy(DamagedCopyName(fileName, number));
        if (copy.exists())
            continue;
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (copy.error() == QFileDevice::OpenError && copy.exists())
                continue; // made meanwhile
            break;
        }
        if (copy.write(data) == data.size() && copy.flush()) {
            kept = copy.fileName();
        } else {
            copy.close();
            copy.remove();
            break;
        }
    }
    if (kept.isEmpty()) {
        // Without a copy the damaged file must not be replaced by what could be read of it.
        m_keepListFile = true;
        return LoadFailed(
                ask,
                text
                        + QStringLiteral("\n\nThe list file could not be copied, so it will "
                                         "not be saved over:\n")
                        + ShownName(fileName));
    }
    return LoadFailed(ask,
                      text + QStringLiteral("\n\nThe list file as it was is kept as:\n")
                              + ShownName(kept));
}

bool TPageList::LoadFailed(const TAsk &ask, const QString &text)
{
    ask({text, {}, MsgIcon::Error});
    return false;
}

bool TPageList::PrepareImport(const TAsk &ask, const TListTransfer &import, int count)
{
    if (count != import.Marks.size())
        return LoadFailed(ask, QStringLiteral("There was an error importing the web pages."));
    if (!import.Overwrite)
        return true;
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
        ask({QStringLiteral("The following pages were not overwritten as they "
                            "were in the process of being checked:\n\n")
                     + note,
             {},
             MsgIcon::Warning});
    return true;
}

void TPageList::ReadRecords(TValueReader &reader, int format, int count,
                            const TListTransfer *import, QString &error)
{
    // The pages read join the list in one step, also when the file turns out to be damaged
    // further on.
    std::vector<std::unique_ptr<TWebPage>> loaded;
    loaded.reserve(size_t(qMax(count, 0)));
    bool damaged = false;
    for (int i = 0; i < count && !damaged; ++i) {
        auto page = std::make_unique<TWebPage>();
        page->ReadFrom(reader, format);
        damaged = !reader.Ok(); // the partly read record is dropped
        if (!damaged
            && (!import || (import->Marks.at(i) && (!import->Admit || import->Admit(*page)))))
            loaded.push_back(std::move(page));
    }
    QList<TWebPage *> pages;
    pages.reserve(qsizetype(loaded.size()));
    for (std::unique_ptr<TWebPage> &page : loaded)
        pages.append(page.release());
    AddMany(pages);
    if (damaged)
        error = reader.ErrorText();
}

bool TPageList::SavePages(const TListTransfer *exportTo)
{
    SaveProblem = {};
    if (!exportTo && (LaterVersionFound || m_keepListFile))
        return true;
    if (!exportTo)
        RunBeforeListSave(this);
    const QString fileName = exportTo ? exportTo->FileName : PageListFileName();
    const auto ticked = [this, exportTo](int i) {
        return !exportTo || (i < exportTo->Marks.size() && exportTo->Marks.at(i));
    };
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
    QString reason;
    if (WriteFileAtomically(fileName, data, &reason))
        return true;
    SaveProblem = {SaveFailureText(exportTo, fileName, reason), {}, MsgIcon::Error};
    return false;
}

bool TPageList::SavePages(const TAsk &ask, const TListTransfer *exportTo)
{
    return SaveWithRetry(ask, [this, exportTo] { return SavePages(exportTo); });
}

bool TPageList::SaveBackup()
{
    SaveProblem = {};
    const QString listFile = PageListFileName();
    QByteArray data;
    if (!QFile::exists(listFile) || !ReadWholeFile(listFile, data))
        return true; // nothing to keep
    const QString backup = BackupFileName();
    QString reason;
    if (WriteFileAtomically(backup, data, &reason))
        return true;
    SaveProblem = {SaveFailureText(false, backup, reason), {}, MsgIcon::Error};
    return false;
}

bool TPageList::SaveBackup(const TAsk &ask)
{
    return SaveWithRetry(ask, [this] { return SaveBackup(); });
}

bool TPageList::SaveWithRetry(const TAsk &ask, const std::function<bool()> &save)
{
    while (!save()) {
        // An automatic save cannot ask: it reports, and the next one tries again.
        if (MessagesDeferred()) {
            ReportMessage(SaveProblem.Text, SaveProblem.Icon);
            return false;
        }
        if (ask({SaveProblem.Text + QStringLiteral("\n\nRetry?"),
                 {},
                 MsgIcon::Error,
                 MsgButtons::YesNo})
            != MsgResult::Yes)
            return false;
    }
    return true;
}
