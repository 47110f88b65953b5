#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

// A small tmpfs mounted on a temporary folder, to be filled as a full disk is. Tests run as root
// here; where mounting is not allowed, Mounted() is false and Error() says why (the test skips).
class TSmallDisk
{
public:
    explicit TSmallDisk(qint64 bytes = 600 * 1024);
    // Mounted on `folder` (made when missing) instead of a temporary one.
    TSmallDisk(const QString &folder, qint64 bytes);
    ~TSmallDisk(); // frees and unmounts
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Mounted() const { return m_mounted; }
    QString Error() const { return m_error; }
    QString Path() const { return m_path; }
    QString FilePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Writes a filler file until the disk takes no more. True when it is full.
    bool Fill();
    // Removes the filler again.
    void Free();
    // Remounts the disk read-only. True when it worked.
    bool MakeReadOnly();

private:
    void Mount(qint64 bytes);

    std::optional<QTemporaryDir> m_dir; // when no folder was given
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

// Makes `disk` or skips the test when no file system can be mounted.
#define TAVREL_SMALL_DISK(disk, bytes) \
    TSmallDisk disk(bytes); \
    if (!disk.Mounted()) \
        QSKIP(qPrintable(QStringLiteral("cannot mount a small file system: ") + disk.Error()));
