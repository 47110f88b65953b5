// Times the filters window's preview (offscreen) on a 200 KB page: from each keystroke into
// the CSS selector and into an ignore rule until the preview shows the rules as they stand.
//   QT_QPA_PLATFORM=offscreen bench_preview [kilobytes]

#include "check/EditSession.h"
#include "dialogs/Filters_frm.h"
#include "filter/Pipeline.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A shop page: product rows with links, prices and a visitor counter, LF line breaks.
QByteArray MakeDocument(qsizetype size)
{
    // The seed is fixed, so every run builds the same document.
    static const char *const words[] = {"coffee", "mill", "tea",   "offer", "price",
                                        "notes",  "news", "stock", "status"};
    QRandomGenerator random(7);
    QByteArray doc = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<title>Shop</title>\n</head>\n<body>\n<p class=\"visitors\">Visitors: "
                     "123456</p>\n<div class=\"list\">\n";
    const QByteArray foot = "</div>\n<footer>Imprint</footer>\n</body>\n</html>\n";
    // Rows are added while the document plus the foot still falls short of size; the last row can
    // push the total past it by up to one row.
    while (doc.size() < size - foot.size()) {
        doc += "  <div class=\"item\"><a href=\"/p/" + QByteArray::number(random.bounded(1000000))
                + "\">" + words[random.bounded(int(std::size(words)))] + ' '
                + words[random.bounded(int(std::size(words)))] + "</a> <span class=\"price\">"
                + QByteArray::number(random.bounded(100000) / 100.0, 'f', 2)
                + " EUR</span></div>\n";
    }
    return doc + foot;
}

// Print sorts the times and reports the median at index n/2 and the 90th percentile at n*9/10;
// e.g. 27 keys give indices 13 and 24.
struct TSeries
{
    std::vector<double> Ms;
    void Print(const char *name)
    {
        std::sort(Ms.begin(), Ms.end());
        // A series with no samples prints nothing, e.g. the ignore series when no rule editor was
        // found.
        if (Ms.empty())
            return;
        std::printf("%-40s keys %3zu  median %7.1f ms  90%% %7.1f ms  max %7.1f ms\n", name,
                    Ms.size(), Ms[Ms.size() / 2], Ms[Ms.size() * 9 / 10], Ms.back());
    }
};

// Milliseconds from the keystroke until the preview shows the rules as they stand.
double TimeKey(TFiltersFrm &frm, QWidget *target, QChar key)
{
    // The loop ends either when the 10-second limit fires or when a preview is shown and no
    // further one is pending.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(&frm, &TFiltersFrm::PreviewShown, &loop, [&] {
        // A preview shown for an earlier state can arrive while a newer one is still queued; only
        // the last one ends the wait.
        if (!frm.PreviewPending())
            loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    // A backspace is sent as Key_Backspace with empty text; any other character is sent as Key_A
    // carrying that character as its text, which is what the line edit inserts.
    const int code = key == QLatin1Char('\b') ? int(Qt::Key_Backspace) : int(Qt::Key_A);
    const QString text = key == QLatin1Char('\b') ? QString() : QString(key);
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    limit.start(10000);
    // If the keystroke left no preview pending, the time is taken at once without running the
    // loop.
    if (frm.PreviewPending())
        loop.exec();
    // Disconnecting keeps later PreviewShown signals from reaching this function's loop after it
    // returns.
    QObject::disconnect(connection);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int kilobytes = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    const QByteArray document = MakeDocument(qsizetype(kilobytes) * 1024);

    TPrefs prefs;
    prefs.ContentDL = false;
    TWebPage page;
    TEditSession session(&page, prefs);
    TFiltersFrm frm(session, TFiltersHost{});
    frm.ShowDocument(document, QStringLiteral("utf-8"));
    frm.show();
    // The first preview of the document must finish before any timing starts.
    while (frm.PreviewPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    // The pipeline alone, for comparison: a selector, page text and an ignore rule.
    TFilterRules rules;
    rules.Region = TRegionKind::Css;
    rules.Expression = QStringLiteral("div.list");
    rules.CompareText = true;
    rules.Ignore = {QStringLiteral("visitors")};
    TSeries pipeline;
    // Twenty direct ApplyFilters runs; the first one also prints the line counts for the page.
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        const TFiltered filtered = ApplyFilters(document, QStringLiteral("utf-8"), {}, {}, rules);
        pipeline.Ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (i == 0)
            std::printf("%d KB page: %s, %d lines compared, %d ignored\n", kilobytes,
                        filtered.Ok ? "ok" : qPrintable(filtered.ErrorText), filtered.ComparedLines,
                        filtered.IgnoredLines);
    }

    // Typing a selector into the CSS field, then taking it back.
    frm.findChild<QRadioButton *>(QStringLiteral("rbText"))->click();
    // Clicking rbText first makes the click on rbCss an actual change of region kind.
    frm.findChild<QRadioButton *>(QStringLiteral("rbCss"))->click();
    auto *expression = frm.findChild<QLineEdit *>(QStringLiteral("edExpression"));
    TSeries css;
    const QString selector = QStringLiteral("div.list span.price");
    // The 19 characters of the selector are typed one by one; the 8 backspaces then take it back
    // to "div.list sp", giving 27 samples in all.
    for (const QChar c : selector)
        css.Ms.push_back(TimeKey(frm, expression, c));
    for (int i = 0; i < 8; ++i)
        css.Ms.push_back(TimeKey(frm, expression, QLatin1Char('\b')));

    // Typing an ignore rule into the list's editor, over the whole page's source: the largest
    // preview to show.
    frm.findChild<QRadioButton *>(QStringLiteral("rbSource"))->click();
    frm.findChild<QRadioButton *>(QStringLiteral("rbStartStop"))->click();
    // The preview for the start/stop region must finish before the rule editor is opened, so it
    // does not count against the first keystroke.
    while (frm.PreviewPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    frm.findChild<QPushButton *>(QStringLiteral("btnAddIgnore"))->click();
    // findChild gives nullptr when no such editor exists, which the test below handles.
    QWidget *editor = frm.findChild<QLineEdit *>(QStringLiteral("edIgnoreRule"));
    TSeries ignore;
    if (editor) {
        // Eleven keystrokes, the space included.
        for (const QChar c : QStringLiteral("coffee mill"))
            ignore.Ms.push_back(TimeKey(frm, editor, c));
    }

    pipeline.Print("pipeline alone");
    css.Print("keystroke to preview (CSS)");
    ignore.Print("keystroke to preview (ignore, whole source)");
    return 0;
}
