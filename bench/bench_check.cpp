// Measures the memory a running check holds besides its document: a page of 20 MB (by
// default) is checked from a server on 127.0.0.1 in this process, and while its region is
// summed (the document complete, the client still alive) the heap in use and the resident
// size are compared with the document's size and its buffer's capacity.
//   bench_check [megabytes] [rounds]

#include "check/Check.h"
#include "model/PageList.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// Bytes the program has taken from the allocator (heap and mapped blocks).
qint64 HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks) + qint64(info.hblkhd);
}

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 StatusBytes(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Lets the peak resident size count from now on.
void ResetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

double Mb(qint64 bytes)
{
    return double(bytes) / double(1 << 20);
}

// Serves `size` bytes of HTML-like text to every request, generated as the socket drains,
// so that the server itself holds almost nothing.
class TBodyServer : public QObject
{
public:
    TBodyServer()
    {
        const QByteArray line("<tr><td class=\"item\">entry</td><td>12.34 EUR</td></tr>\r\n");
        m_chunk = line.repeated(int(65536 / line.size()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString Url(qint64 size) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(size);
    }

private:
    void serve(QTcpSocket *socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray request =
                    socket->property("request").toByteArray() + socket->readAll();
            socket->setProperty("request", request);
            if (!request.contains("\r\n\r\n") || socket->property("size").isValid())
                return;
            const QByteArray path = request.split(' ').value(1).mid(1);
            const qint64 size = path.toLongLong();
            socket->setProperty("size", size);
            socket->setProperty("sent", qint64(0));
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                          + QByteArray::number(size) + "\r\nConnection: close\r\n\r\n");
            feed(socket);
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
    }
    void feed(QTcpSocket *socket)
    {
        const qint64 size = socket->property("size").toLongLong();
        qint64 sent = socket->property("sent").toLongLong();
        while (sent < size && socket->bytesToWrite() < 4 * m_chunk.size()) {
            const qint64 n = qMin<qint64>(m_chunk.size(), size - sent);
            socket->write(m_chunk.constData(), n);
            sent += n;
        }
        socket->setProperty("sent", sent);
        if (sent == size && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QByteArray m_chunk;
    QTcpServer m_server;
};

struct TSample
{
    qint64 Size = 0;
    qint64 Capacity = 0;
    qint64 Heap = 0;
    qint64 Rss = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = (argc > 1 ? std::atoll(argv[1]) : 20) << 20;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    TBodyServer server;
    TPrefs prefs;
    TPageList pages;
    TChecker checker(pages, prefs);
    auto owned = std::make_unique<TWebPage>();
    TWebPage *page = owned.get();
    pages.Add(owned.release());

    int round = -1; // the first check only warms up the network stack, on a small page
    qint64 heapBefore = 0;
    qint64 rssBefore = 0;
    TSample atSum;
    std::printf("document %.1f MB; figures in MB\n", Mb(size));
    std::printf("%-6s %10s %10s %14s %14s %14s\n", "round", "document", "capacity", "heap growth",
                "rss growth", "peak growth");

    const auto start = [&] {
        page->URL = server.Url(round < 0 ? 1000 : size);
        heapBefore = HeapInUse();
        rssBefore = StatusBytes("VmRSS");
        ResetPeak();
        atSum = {};
        checker.CheckPage(page, true, true);
    };
    // The region is summed while the document is complete and the check still holds it.
    QObject::connect(page, &TWebPage::Changed, [&] {
        if (page->CaptionSuffix != QLatin1String(" [Checksum]"))
            return;
        const THttpCli *cli = checker.HttpCli(page);
        atSum.Size = cli->Document().size();
        atSum.Capacity = cli->Document().capacity();
        atSum.Heap = HeapInUse() - heapBefore;
        atSum.Rss = StatusBytes("VmRSS") - rssBefore;
    });
    QObject::connect(&checker, &TChecker::CheckEnded, [&] {
        if (!page->ErrorText.isEmpty()) {
            std::fprintf(stderr, "check failed: %s\n", qPrintable(page->ErrorText));
            std::exit(1);
        }
        if (round >= 0) {
            std::printf("%-6d %10.2f %10.2f %14.2f %14.2f %14.2f\n", round + 1, Mb(atSum.Size),
                        Mb(atSum.Capacity), Mb(atSum.Heap), Mb(atSum.Rss),
                        Mb(StatusBytes("VmHWM") - rssBefore));
        }
        ++round;
        // The check's objects go from the event loop; start the next round after that.
        QTimer::singleShot(50, [&] {
            if (round == rounds) {
                std::printf("heap in use after the last round: %+.2f MB against its start\n",
                            Mb(HeapInUse() - heapBefore));
                QCoreApplication::quit();
                return;
            }
            start();
        });
    });
    QTimer::singleShot(0, start);
    return app.exec();
}
