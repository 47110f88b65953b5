/*
 * Checks the help topics and the help window. Each named topic exists, has a title and links only
 * to topics that exist. ShowHelp reuses one THelpFrm and switches its topic, and a missing topic
 * is reported as an error message through the hook. Every option in the usage text has an entry in
 * the Introduction topic. A breadth-first walk of links from Introduction reaches every topic file
 * in the help folder but one.
 */
#include "cli/CommandLine.h"
#include "desktop/Help_frm.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>

class TestHelp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTopicIsThere_data();
    void everyTopicIsThere();
    void topicsOpenInOneWindow();
    void missingTopicIsReported();
    void commandLineOptionsAreExplained();
    void everyTopicIsReachedFromTheContents();
};

void TestHelp::everyTopicIsThere_data()
{
    QTest::addColumn<QString>("topic");
    for (const char *topic :
         {"Introduction.htm",   "FAQs.htm",         "Add.htm",          "Modify.htm",
          "Preferences.htm",    "Prefs-Alerts.htm", "Prefs-Errors.htm", "Prefs-Logging.htm",
          "Prefs-Conn.htm",     "Prefs-Proxy.htm",  "Prefs-Visual.htm", "Prefs-Browser.htm",
          "Prefs-Interval.htm", "Prefs-Auto.htm",   "Prefs-Misc.htm",   "Properties.htm",
          "Content.htm",        "Import.htm",       "Interval.htm",     "Restore.htm",
          "Filters.htm",        "Changes.htm"})
        QTest::newRow(topic) << QString::fromLatin1(topic);
}

void TestHelp::everyTopicIsThere()
{
    QFETCH(QString, topic);
    // HelpTopicPath maps a topic name to its path; the error text in missingTopicIsReported shows
    // a resource path under :/help/.
    QFile file(HelpTopicPath(topic));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QVERIFY(html.contains(QStringLiteral("<title>")));
    // Every link to another topic leads to a page that exists.
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+\\.htm)"));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        QVERIFY2(QFile::exists(HelpTopicPath(target)), qPrintable(target));
    }

    // The window is titled once with its name, then the topic's.
    TMessageHook hook;
    // Without an owner.
    ShowHelp(topic, nullptr);
    THelpFrm *help = THelpFrm::Instance();
    QVERIFY(help);
    const QString title = help->windowTitle();
    QVERIFY2(title.startsWith(QLatin1String("Tavrel Help - ")), qPrintable(title));
    // Counting the name catches a title that repeats it, as in "Tavrel Help - Tavrel Help - ...".
    QCOMPARE(title.count(QLatin1String("Tavrel Help")), 1);
    help->close();
}

void TestHelp::topicsOpenInOneWindow()
{
    TMessageHook hook;
    QWidget owner;
    ShowHelp(QStringLiteral("Introduction.htm"), &owner);
    THelpFrm *help = THelpFrm::Instance();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->CurrentTopic(), QStringLiteral("Introduction.htm"));
    ShowHelp(QStringLiteral("Restore.htm"), &owner);
    // The second call reuses the same window instead of opening another.
    QCOMPARE(THelpFrm::Instance(), help);
    QCOMPARE(help->CurrentTopic(), QStringLiteral("Restore.htm"));
    // The topic's text was loaded, not just its name set.
    QVERIFY(!help->findChild<QTextBrowser *>()->toPlainText().isEmpty());
    // Opening two topics showed no message.
    QVERIFY(hook.Texts().isEmpty());
}

void TestHelp::missingTopicIsReported()
{
    TMessageHook hook;
    ShowHelp(QStringLiteral("Nothing.htm"), nullptr);
    QCOMPARE(hook.Texts(),
             QStringList{QStringLiteral("Can't find the Tavrel help file:\n\n:/help/Nothing.htm")});
    // The message is reported with the error icon.
    QCOMPARE(hook.Messages().first().Icon, MsgIcon::Error);
}

void TestHelp::commandLineOptionsAreExplained()
{
    QFile file(HelpTopicPath(QStringLiteral("Introduction.htm")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    // Every option the usage text lists (its indented lines) has its entry in the topic.
    static const QRegularExpression option(QStringLiteral("^  ([-/][a-z-]+)"),
                                           QRegularExpression::MultilineOption);
    QStringList options;
    for (auto it = option.globalMatch(UsageText()); it.hasNext();)
        options << it.next().captured(1);
    // Guards against a pattern that matches nothing, which would let the loop below pass
    // vacuously.
    QVERIFY(options.contains(QStringLiteral("--check-all")));
    for (const QString &name : options)
        QVERIFY2(html.contains(QStringLiteral("<dt><code>tavrel ") + name), qPrintable(name));
}

// Every topic can be found from the contents page by following its links; only the one that
// the Help menu opens by itself may stand apart.
void TestHelp::everyTopicIsReachedFromTheContents()
{
    // Every .htm file in the folder that holds Introduction.htm counts as a topic.
    const QStringList topics =
            QDir(QFileInfo(HelpTopicPath(QStringLiteral("Introduction.htm"))).absolutePath())
                    .entryList({QStringLiteral("*.htm")}, QDir::Files);
    // Guards against an empty or wrong folder.
    QVERIFY(topics.contains(QStringLiteral("Changes.htm")));
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#:]+\\.htm)"));
    // The start is marked reached before the walk, so a link back to it does not queue it again.
    QSet<QString> reached{QStringLiteral("Introduction.htm")};
    QStringList queue{QStringLiteral("Introduction.htm")};
    // Breadth-first: each topic is queued once, on first sight, so the walk ends even when topics
    // link to each other.
    while (!queue.isEmpty()) {
        QFile file(HelpTopicPath(queue.takeFirst()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (!reached.contains(target)) {
                reached.insert(target);
                queue << target;
            }
        }
    }
    // Compares the files found on disk with the set reached from the contents.
    for (const QString &topic : topics)
        if (topic != QLatin1String("GettingStarted.htm"))
            QVERIFY2(reached.contains(topic), qPrintable(topic));
}

TAVREL_TEST_MAIN(TestHelp, QApplication)
#include "tst_help.moc"
