#pragma once

#include <QList>
#include <QString>

// The file descriptors a process holds open, read from /proc, to show that a run leaves none
// behind.
struct TOpenDescriptor
{
    int Fd = -1;
    QString Target; // the /proc link: a path, "socket:[inode]", "anon_inode:[eventfd]", ...
    // For a TCP socket, its addresses as "127.0.0.1:4711"; empty otherwise.
    QString Local;
    QString Peer;
    // "fd 12 -> socket:[4711] (tcp 127.0.0.1:4711 -> 127.0.0.1:8080)"
    QString Text() const;
};

// The descriptors of a process (0: this one), in the order of their numbers. The descriptor
// that reads the listing is not among them.
QList<TOpenDescriptor> OpenDescriptors(qint64 pid = 0);

// What `after` holds beyond `before`: descriptors are compared by kind (a path, or the kind of
// socket, pipe or anonymous inode), so that one closed and another of its kind opened under the
// same number or a new one do not count. Of a kind that grew, the descriptors not in `before`
// (by number and target) are given.
QList<TOpenDescriptor> AddedDescriptors(const QList<TOpenDescriptor> &before,
                                        const QList<TOpenDescriptor> &after);

// One line per descriptor, for a failure message or a report.
QString DescriptorLines(const QList<TOpenDescriptor> &descriptors);
