#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// Files the user names (a list, an INI file, a bookmarks file) are read only when they are
// regular files or links to one: a pipe would wait for a writer for ever, a device such as
// /dev/zero never ends. A folder fails to open as it always did.
enum class TOpenResult { Opened, Missing, NotRegular, Failed, ReadFailed };

// Opens `fileName` for reading into `file` when it is a regular file. The kind is taken from
// the opened file itself, so nothing can swap it between the look and the open, and opening
// never waits on a pipe. `error` (when given) says why it was not opened.
TOpenResult OpenRegularFile(QFile &file, const QString &fileName, QString *error = nullptr,
                            QIODevice::OpenMode mode = QIODevice::ReadOnly);

// Reads the whole of a regular file, its size known before anything is read. Opened when it
// was read whole; otherwise `error` (when given) says why not.
TOpenResult ReadRegularFile(const QString &fileName, QByteArray &data, QString *error = nullptr);

// Whether `fileName` exists and is neither a regular file nor a folder (or a link to one):
// a pipe, a device or a socket.
bool IsSpecialFile(const QString &fileName);

// "<name> is not a regular file"
QString NotRegularFileText(const QString &fileName);
