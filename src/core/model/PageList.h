#pragma once

#include "model/Typedlist.h"
#include "model/Webpage.h"
#include "platform/Messages.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TValueReader;

// What the import and export wizard hands over: the file, the overwrite choice and one
// tick per row (row i of an export stands for page i of the list; row i of an import for
// record i of the file).
struct TListTransfer
{
    QString FileName;
    bool Overwrite = false;
    QList<bool> Marks;
    // When set, an import asks it about each ticked record as it joins the list (after an
    // overwrite has removed the old pages); a record it refuses is left out.
    std::function<bool(const TWebPage &)> Admit;
};

// The program's one ordered page list, which owns its pages, with its list file.
class TPageList
    : public QObject
    , public TTypedList<TWebPage>
{
    Q_OBJECT
public:
    explicit TPageList(QObject *parent = nullptr);
    ~TPageList() override;

    // Set when the list file was written by a later release; the list file is never saved then.
    bool LaterVersionFound = false;

    // Without `import`: reads PageListFileName() into the (empty) list; a missing file is
    // success. With `import`: adds the ticked records of import->FileName (a missing file
    // is failure), replacing the pages not under check when import->Overwrite is set. What
    // the user must be told (a failure, the pages an overwrite kept, the question on a list of
    // a later release) goes to `ask` at once, in that order.
    bool LoadPages(const TAsk &ask, const TListTransfer *import = nullptr);
    // Without `exportTo`: writes the whole list to PageListFileName(). With it: writes the
    // ticked pages to exportTo->FileName. Atomic. One attempt: a failure is left in
    // SaveProblem.
    bool SavePages(const TListTransfer *exportTo = nullptr);
    // The same, putting "Retry?" to `ask` after each failure while it answers Yes; inside a
    // TDeferMessages scope (an automatic save) the failure is reported instead.
    bool SavePages(const TAsk &ask, const TListTransfer *exportTo = nullptr);
    // Copies the list file, as it is on disk, to the backup of this release (BackupFileName()).
    // A missing list file is nothing to copy. A failure is left in SaveProblem.
    bool SaveBackup();
    // The same, putting "Retry?" to `ask` as SavePages does.
    bool SaveBackup(const TAsk &ask);
    TMessage SaveProblem; // of the last failed save, the system's reason on its last line

Q_SIGNALS:
    // A load added pages: sorted views re-sort, the column is fitted.
    void PagesLoaded();
    // The user answered Yes to reading the help on restoring backups.
    void RestoreHelpRequested();

private:
    bool LoadFailed(const TAsk &ask, const QString &text);
    bool SaveWithRetry(const TAsk &ask, const std::function<bool()> &save);
    // Checks the marks against the file and, for an overwrite, removes the pages not under
    // check. False when the marks do not fit.
    bool PrepareImport(const TAsk &ask, const TListTransfer &import, int count);
    // Reads `count` records and adds them (the ticked ones of an import); sets `error` when a
    // record is damaged (the records before it are added).
    void ReadRecords(TValueReader &reader, int format, int count, const TListTransfer *import,
                     QString &error);
    // The list file could be read only in part: copies it beside itself as
    // "<name>.damaged" (".damaged.2", ... when taken) and reports where.
    bool ListFileDamaged(const TAsk &ask, const QString &fileName, const QByteArray &data,
                         const QString &text);

    // Set when a damaged list file could not be copied: it is never saved over.
    bool m_keepListFile = false;
};

// The name of the `number`th copy of a damaged list file (1: "<name>.damaged").
QString DamagedCopyName(const QString &fileName, int number);
