// Loads a 2 MB HTML source into the content dialog (offscreen) and times the load and the
// recolouring after each keystroke into the start and stop texts.
//   QT_QPA_PLATFORM=offscreen bench_content [megabytes]

#include "dialogs/Content_frm.h"
#include "check/EditSession.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The marker sits only in the footer, a few dozen bytes before the document's end, so typing it
// into the start text moves the only match to the very end of a long text.
const char EndMarker[] = "<div id=\"footer-links\">";

// A shop page: a head with a long minified script line, then product rows with links,
// prices and a few accented words, LF line breaks, and a footer near the end.
QByteArray MakeDocument(qsizetype size)
{
    // Some words are given as UTF-8 byte escapes, so the document holds multi-byte characters that
    // the dialog must decode.
    static const char *const words[] = {"Kaffee",  "M\xC3\xBChle", "th\xC3\xA9", "caf\xC3\xA9",
                                        "offer",   "price",        "release",    "notes",
                                        "weather", "forum",        "stock",      "status"};
    // A fixed seed builds the same document on every run, so that timings from different runs can
    // be compared.
    QRandomGenerator random(7);
    QByteArray doc = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>Shop - all products</title>\n<script>";
    // The script runs to 60,000 bytes or more without a line break, giving one very long first
    // block.
    while (doc.size() < 60000)
        doc += "var a" + QByteArray::number(random.bounded(100000)) + "=function(b){return b*"
                + QByteArray::number(random.bounded(100)) + "};";
    doc += "</script>\n</head>\n<body>\n<div class=\"list\">\n";
    // The footer is built before the rows so that its size can be kept back: rows are added while
    // the document plus the footer is still short of `size`. The last row can overshoot by up to
    // one row, so the result is slightly larger than asked.
    const QByteArray foot = QByteArray("</div>\n") + EndMarker
            + "\n  <a href=\"/imprint\">Imprint</a>\n</div>\n</body>\n</html>\n";
    // When `size` is smaller than the head, no row is written and the document is the head and the
    // footer alone.
    while (doc.size() < size - foot.size()) {
        doc += "  <div class=\"item\"><a href=\"/p/" + QByteArray::number(random.bounded(1000000))
                + "\">" + words[random.bounded(int(std::size(words)))] + ' '
                + words[random.bounded(int(std::size(words)))] + "</a>\n    <span class=\"price\">"
                + QByteArray::number(random.bounded(100000) / 100.0, 'f', 2)
                + " EUR</span></div>\n";
    }
    return doc + foot;
}

// Serves the document to every request, once per connection.
class TServer : public QTcpServer
{
public:
    explicit TServer(QByteArray body)
        : m_body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several connections, so every pending one is
            // taken.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The answer is sent on the read that carries the blank line ending the
                    // request header.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Connection: close\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Qt closes only after the written bytes have gone out, matching the
                    // Connection: close header.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray m_body;
};

struct TSeries
{
    const char *Name;
    std::vector<double> Ms;
};

void Print(const TSeries &series)
{
    std::vector<double> ms = series.Ms;
    // The median is the element at index size / 2, the upper middle one for an even count: with 4
    // times it is the third smallest.
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s %3zu keys  median %6.2f ms  max %6.2f ms\n", series.Name, ms.size(),
                ms[ms.size() / 2], ms.back());
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 2.0;
    const QByteArray document = MakeDocument(qsizetype(megabytes * 1024 * 1024));
    TServer server(document);
    server.listen(QHostAddress::LocalHost);

    TPrefs prefs;
    prefs.ContentDL = false;
    TWebPage page;
    TEditSession session(&page, prefs);
    // The address is asked for at download time, when the server's port is known.
    session.SetAddressSource(
            [&] { return QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()); });

    // The load is timed from the download's end to the first painted text: the first handler
    // of Done runs before the dialog's, the last one after it.
    QElapsedTimer load;
    QObject::connect(&session, &TEditSession::Done, &session, [&] { load.start(); });
    TContentFrm frm(session);
    QPlainTextEdit *text = frm.findChild<QPlainTextEdit *>(QStringLiteral("WebPage"));
    QEventLoop loop;
    double loadMs = 0;
    // The repaint is synchronous, so the measured time includes painting the visible text;
    // quitting the loop hands control back to main.
    QObject::connect(&session, &TEditSession::Done, &session, [&] {
        text->viewport()->repaint();
        loadMs = load.nsecsElapsed() / 1e6;
        loop.quit();
    });
    frm.resize(1000, 700);
    frm.show();
    // Lets the dialog show and lay out before the download is started, so that this work is not
    // timed.
    QApplication::processEvents();
    frm.findChild<QPushButton *>(QStringLiteral("btnDownload"))->click();
    loop.exec();
    if (!frm.Loaded()) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    std::printf("document %.2f MB, %lld characters, %d lines\n", document.size() / 1048576.0,
                qlonglong(text->document()->characterCount()), text->document()->blockCount());
    std::printf("%-44s %6.1f ms\n", "load (decode, show, colour, paint)", loadMs);

    // Each keystroke goes to the edit as a key event; the time includes the recolouring and
    // a synchronous paint of the visible text.
    QLineEdit *edStart = frm.findChild<QLineEdit *>(QStringLiteral("edStart"));
    QLineEdit *edStop = frm.findChild<QLineEdit *>(QStringLiteral("edStop"));
    const auto type = [&](QLineEdit *edit, const QString &keys, TSeries &series) {
        for (const QChar c : keys) {
            // A key code of 0 with text makes the line edit insert that character, as typing
            // would.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QElapsedTimer timer;
            timer.start();
            QApplication::sendEvent(edit, &press);
            text->viewport()->repaint();
            series.Ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    };
    const auto backspaces = [&](QLineEdit *edit, TSeries &series) {
        // Each backspace is one timed key until the edit is empty, so the count equals the text's
        // length.
        while (!edit->text().isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            QElapsedTimer timer;
            timer.start();
            QApplication::sendEvent(edit, &press);
            text->viewport()->repaint();
            series.Ms.push_back(timer.nsecsElapsed() / 1e6);
        }
    };

    TSeries nearEnd{"start text found near the end", {}};
    // Each prefix of the marker is a new search, and most prefixes match far earlier in the rows.
    type(edStart, QString::fromLatin1(EndMarker), nearEnd);
    TSeries notFound{"stop text not found (all silver)", {}};
    type(edStop, QStringLiteral("zz-not-there"), notFound);
    TSeries erase{"stop text erased", {}};
    // Both edits are emptied into one series, so it ends with neither start nor stop text.
    backspaces(edStop, erase);
    backspaces(edStart, erase);
    TSeries twice{"start and stop found twice or more", {}};
    // This start text opens every product row, so there are thousands of matches.
    type(edStart, QStringLiteral("<div class=\"item\">"), twice);
    type(edStop, QStringLiteral("</span></div>"), twice);
    TSeries accented{"accented stop text", {}};
    // The stop text left by the series before is erased first, and those keys count in this series
    // too.
    backspaces(edStop, accented);
    // These are the same UTF-8 bytes as in the vocabulary, so the stop text matches words in the
    // rows.
    type(edStop, QString::fromUtf8("M\xC3\xBChle"), accented);
    for (const TSeries *series : {&nearEnd, &notFound, &erase, &twice, &accented})
        Print(*series);
    return 0;
}
