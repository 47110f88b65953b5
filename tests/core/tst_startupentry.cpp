/*
 * Tests the run-at-startup entry and the uninstall path against a test environment that is reset
 * before each slot. One slot writes an entry for a program path full of characters that need
 * quoting, reads the file back, and then deletes it twice. The other slot answers the uninstall
 * question with No or Yes through a message hook, then checks which settings, startup entry and
 * data files remain.
 */
#include "common/Startup.h"
#include "common/Utils.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

class TestStartupEntry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void entryIsWrittenAndDeleted();
    void uninstall_data();
    void uninstall();
};

void TestStartupEntry::init()
{
    // init runs before each slot, so every slot starts with no entry, no settings and no page list
    // file name left over from uninstall's -pages option.
    TestEnvironment().Reset();
    ResetPageListFileName();
}

void TestStartupEntry::entryIsWrittenAndDeleted()
{
    QVERIFY(!IsRunAtStartup());
    // Blanks, '$', '"' and '%' all need quoting or escaping in a desktop entry's Exec line.
    const QString program = QStringLiteral("/opt/my apps/$HOME/ta\"vrel 100%");
    // In the file, '$' and '"' each get a doubled backslash in front, '%' becomes "%%", and the
    // whole path sits in double quotes followed by --minimized.
    QVERIFY(SetRunAtStartup(true, program));
    QVERIFY(IsRunAtStartup());
    const QString entry = QString::fromUtf8(ReadFileBytes(StartupEntryFileName()));
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // Quoted so that blanks, '$', '"' and '%' reach the program as they are.
    QVERIFY2(entry.contains(QStringLiteral(
                     "Exec=\"/opt/my apps/\\\\$HOME/ta\\\\\"vrel 100%%\" --minimized\n")),
             qPrintable(entry));
    // Path is the working folder at the time the entry is written.
    QVERIFY(entry.contains(QStringLiteral("Path=") + QDir::currentPath() + QLatin1Char('\n')));
    QCOMPARE(StartupEntryFileName(), TestEnvironment().ConfigHome() + "/autostart/Tavrel.desktop");
    QVERIFY(SetRunAtStartup(false));
    QVERIFY(!IsRunAtStartup());
    // Deleting an entry that is already gone reports false.
    QVERIFY(!SetRunAtStartup(false)); // nothing left to delete
}

void TestStartupEntry::uninstall_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestStartupEntry::uninstall()
{
    QFETCH(bool, yes);
    // A settings key, a startup entry and six data files are prepared so that the answer decides
    // what goes.
    const QString data = TestEnvironment().DataFolder();
    QVERIFY(QDir().mkpath(data));
    TSettingsKey key;
    QVERIFY(key.Open(true));
    key.WriteNumber(QStringLiteral("Popup"), 0);
    QVERIFY(key.Commit());
    QVERIFY(SetRunAtStartup(true, QStringLiteral("/usr/bin/tavrel")));
    // The deleted names are the page list and backup files named like Backup-<version>.tvl. The
    // kept names are other files in the same folder.
    const QStringList deleted{QStringLiteral("WebPages.dat"), QStringLiteral("Backup-1.0.5.tvl"),
                              QStringLiteral("Backup-1.0.12.tvl")};
    const QStringList kept{QStringLiteral("UpdateLog.txt"), QStringLiteral("Backup-old.dat"),
                           QStringLiteral("mine.tvl")};
    for (const QString &name : deleted + kept)
        QVERIFY(WriteFileBytes(data + QLatin1Char('/') + name, "x"));
    const QString elsewhere = TestEnvironment().Root() + QStringLiteral("/other.dat");
    QVERIFY(WriteFileBytes(elsewhere, "x"));
    // A pages file outside the data folder, set by option, must survive even a Yes.
    SetPagesFileOption(elsewhere); // the -pages option plays no part

    TMessageHook hook;
    hook.Answer(yes ? MsgResult::Yes : MsgResult::No);
    // Exactly one question is expected, with Yes and No buttons.
    Uninstall(AskUser);
    QCOMPARE(hook.Messages().size(), 1);
    const TMessage &question = hook.Messages().first();
    QCOMPARE(question.Title, QStringLiteral("Tavrel Uninstall"));
    QCOMPARE(question.Icon, MsgIcon::Question);
    QCOMPARE(question.Buttons, MsgButtons::YesNo);
    QCOMPARE(question.Text,
             QStringLiteral("Do you want to delete all of Tavrel's settings?\n\nThis will delete "
                            "Tavrel's preferences and the list of web pages being monitored."));

    // No removes nothing. Yes removes the settings key, the startup entry and the listed files,
    // but never the data folder itself.
    QCOMPARE(TSettingsKey::Exists(), !yes);
    QCOMPARE(IsRunAtStartup(), !yes);
    for (const QString &name : deleted)
        QCOMPARE(QFile::exists(data + QLatin1Char('/') + name), !yes);
    for (const QString &name : kept)
        QVERIFY(QFile::exists(data + QLatin1Char('/') + name));
    QVERIFY(QFile::exists(elsewhere));
    QVERIFY(QFileInfo(data).isDir());
}

TAVREL_TEST_MAIN(TestStartupEntry, QCoreApplication)
#include "tst_startupentry.moc"
