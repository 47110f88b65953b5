#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Writes the whole of `data` to a temporary file beside `fileName` and renames it over
// the old file, so that a failure leaves the previous file whole. Returns false (and sets
// `error` when given) on failure.
bool WriteFileAtomically(const QString &fileName, const QByteArray &data, QString *error = nullptr);

// The same for a file that only its owner may read (the settings, the password key): the
// temporary file is created with mode 0600, so that no other user can open it at any moment;
// a file that does not end up with that mode is not saved.
bool WriteOwnerOnlyFileAtomically(const QString &fileName, const QByteArray &data,
                                  QString *error = nullptr);

// Appends `data` to a file, first cutting `cut` bytes off the end of an existing file that holds
// at least that many; a file that does not exist is made with `head` before the data. The file is
// changed in place (it keeps its links, owner and mode), and a failure leaves it as it was: what
// was written is undone, and a file made by this call is removed again.
enum class TAppendResult { Done, CannotOpen, CannotWrite };
TAppendResult AppendToFile(const QString &fileName, qint64 cut, const QByteArray &head,
                           const QByteArray &data, QString *error = nullptr);

// The temporary files that a save of `fileName` makes and that a save cut off by a crash
// leaves behind: "<fileName>.XXXXXX", six letters or digits.
bool IsTemporaryFileOf(const QString &fileName, const QString &candidate);
// Removes the temporary files that interrupted saves of `fileName` left beside it. Returns how
// many were removed.
int RemoveStaleTemporaryFiles(const QString &fileName);

// Tests only: called with the temporary file's name once all the data is in it, just before it
// replaces the old file.
void SetBeforeRenameObserverForTests(std::function<void(const QString &temporaryName)> observer);
