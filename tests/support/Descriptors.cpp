/*
 * Lists the file descriptors a process has open by reading the links under its /proc fd folder,
 * sorted by number. For socket links it looks up the inode in the /proc net tcp and tcp6 tables of
 * the same process and attaches the local and peer addresses. AddedDescriptors compares two such
 * snapshots: it first counts descriptors per kind, then reports, for each kind that grew, the
 * descriptors whose number and target were not in the earlier snapshot. Text and DescriptorLines
 * turn descriptors into readable lines for messages.
 */
#include "support/Descriptors.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QtEndian>
#include <dirent.h>
#include <unistd.h>

namespace {
// A pid of 0 reads /proc/self, so the caller needs no pid of its own.
QString procFolder(qint64 pid)
{
    return pid == 0 ? QStringLiteral("/proc/self") : QStringLiteral("/proc/%1").arg(pid);
}

// "0100007F:1F90" (or 32 hexadecimal digits for IPv6) as "127.0.0.1:8080".
QString tcpAddress(const QByteArray &field)
{
    // The field must be exactly a hexadecimal address and a hexadecimal port around one colon; any
    // other shape is returned unchanged as text.
    const QList<QByteArray> parts = field.split(':');
    if (parts.size() != 2)
        return QString::fromLatin1(field);
    const QByteArray raw = QByteArray::fromHex(parts.at(0));
    QHostAddress address;
    // The kernel prints each 32-bit word of the address as a number in the machine's order
    // (little-endian here).
    if (raw.size() == 4) {
        // Example: "0100007F" gives the bytes 01 00 00 7F, which read little-endian make
        // 0x7F000001, that is 127.0.0.1.
        address.setAddress(qFromLittleEndian<quint32>(raw.constData()));
    } else if (raw.size() == 16) {
        Q_IPV6ADDR bytes;
        // Each 4-byte word is reversed, so that byte b of a word is taken from position word * 4 +
        // 3 - b.
        for (int word = 0; word < 4; ++word)
            for (int b = 0; b < 4; ++b)
                bytes[word * 4 + b] = quint8(raw.at(word * 4 + 3 - b));
        address.setAddress(bytes);
        // An IPv4-mapped address from the tcp6 table is reduced to its plain IPv4 form, so that
        // both tables print alike.
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address.setAddress(v4);
    }
    // The port is hexadecimal as well: "1F90" gives 8080.
    return address.toString() + QLatin1Char(':') + QString::number(parts.at(1).toUInt(nullptr, 16));
}

// The TCP sockets of the process's network namespace: inode -> (local, peer).
QHash<QByteArray, std::pair<QString, QString>> tcpSockets(qint64 pid)
{
    QHash<QByteArray, std::pair<QString, QString>> sockets;
    // A table that cannot be opened, such as tcp6 without IPv6, is skipped.
    for (const char *table : {"/net/tcp", "/net/tcp6"}) {
        QFile file(procFolder(pid) + QLatin1String(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() > 9)
                sockets.insert(fields.at(9), {tcpAddress(fields.at(1)), tcpAddress(fields.at(2))});
        }
    }
    return sockets;
}

// Socket and pipe targets collapse to their prefix, so any two sockets count as one kind; any
// other target, a path or an anonymous inode, is its own kind.
QString kind(const QString &target)
{
    for (const char *prefix : {"socket:", "pipe:"}) {
        if (target.startsWith(QLatin1String(prefix)))
            return QString::fromLatin1(prefix);
    }
    return target;
}
} // namespace

QString TOpenDescriptor::Text() const
{
    QString text = QStringLiteral("fd %1 -> %2").arg(Fd).arg(Target);
    if (!Local.isEmpty())
        text += QStringLiteral(" (tcp %1 -> %2)").arg(Local, Peer);
    return text;
}

QList<TOpenDescriptor> OpenDescriptors(qint64 pid)
{
    QList<TOpenDescriptor> found;
    const QByteArray folder = QFile::encodeName(procFolder(pid) + QStringLiteral("/fd"));
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return found;
    // Listing this process, the descriptor opendir holds shows up in the listing, so its number is
    // skipped; for another process, -1 matches no entry.
    const int own = pid == 0 ? dirfd(dir) : -1;
    bool anySocket = false;
    while (const dirent *entry = readdir(dir)) {
        bool number = false;
        // "." and ".." fail the number conversion and are skipped.
        const int fd = QByteArray(entry->d_name).toInt(&number);
        if (!number || fd == own)
            continue;
        char target[4096];
        const QByteArray link = folder + '/' + entry->d_name;
        // readlink does not terminate the text, so it is taken by the returned length.
        const ssize_t size = readlink(link.constData(), target, sizeof target - 1);
        if (size < 0)
            continue; // closed meanwhile
        TOpenDescriptor descriptor;
        descriptor.Fd = fd;
        descriptor.Target = QString::fromLocal8Bit(target, size);
        // The net tables are read only when at least one socket was seen.
        anySocket = anySocket || descriptor.Target.startsWith(QLatin1String("socket:"));
        found.append(descriptor);
    }
    closedir(dir);
    // readdir gives no order, so the list is sorted to yield ascending numbers.
    std::sort(found.begin(), found.end(),
              [](const TOpenDescriptor &a, const TOpenDescriptor &b) { return a.Fd < b.Fd; });
    if (anySocket) {
        const auto sockets = tcpSockets(pid);
        for (TOpenDescriptor &descriptor : found) {
            if (!descriptor.Target.startsWith(QLatin1String("socket:[")))
                continue;
            // "socket:[4711]" becomes "4711", the inode key. Sockets with no TCP row, such as Unix
            // sockets, keep empty addresses.
            const auto tcp = sockets.constFind(descriptor.Target.mid(8).chopped(1).toLatin1());
            if (tcp != sockets.cend()) {
                descriptor.Local = tcp->first;
                descriptor.Peer = tcp->second;
            }
        }
    }
    return found;
}

QList<TOpenDescriptor> AddedDescriptors(const QList<TOpenDescriptor> &before,
                                        const QList<TOpenDescriptor> &after)
{
    // Growth per kind is its count in `after` minus its count in `before`. Example: pipes 3 and 4
    // before, 3 and 5 after: growth 0, so 5 is not reported; pipes 3, 4 and 7 after: growth 1, and
    // 7 is reported.
    QHash<QString, int> growth;
    for (const TOpenDescriptor &descriptor : after)
        ++growth[kind(descriptor.Target)];
    for (const TOpenDescriptor &descriptor : before)
        --growth[kind(descriptor.Target)];
    QList<TOpenDescriptor> added;
    for (const TOpenDescriptor &descriptor : after) {
        if (growth.value(kind(descriptor.Target)) <= 0)
            continue;
        const bool old = std::any_of(before.cbegin(), before.cend(), [&](const auto &b) {
            return b.Fd == descriptor.Fd && b.Target == descriptor.Target;
        });
        if (!old)
            added.append(descriptor);
    }
    return added;
}

QString DescriptorLines(const QList<TOpenDescriptor> &descriptors)
{
    QStringList lines;
    for (const TOpenDescriptor &descriptor : descriptors)
        lines << descriptor.Text();
    // Joined without a trailing newline.
    return lines.join(QLatin1Char('\n'));
}
