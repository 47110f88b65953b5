#pragma once

#include <QString>

// A small tmpfs mounted on a folder while this object lives, for the faults that only a full
// disk shows. Mounting needs root: a test skips with the reason Mount gives.
class TSmallDisk
{
public:
    explicit TSmallDisk(QString folder)
        : m_folder(std::move(folder))
    { }
    ~TSmallDisk() { Unmount(); }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    // Mounts a tmpfs of `size` ("600k", "3m") on the folder, made when missing. Empty on
    // success, else why it could not.
    QString Mount(const QString &size);
    // Everything that still has a file open on it must be closed first.
    void Unmount();
    QString Folder() const { return m_folder; }

private:
    QString m_folder;
    bool m_mounted = false;
};
