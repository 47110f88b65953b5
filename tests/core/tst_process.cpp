// The real program, started as a user would start it: one instance per user, and a
// SIGTERM that saves everything on the way out.
#include "platform/SettingsStore.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

// A small list file in the byte form the program writes: one page of format 1.
QByteArray listFixture(bool popupPending)
{
    QByteArray b = FromHex("02 01 02 00 02 0C 02 01 02 01");
    auto str = [&b](const QByteArray &s) {
        b += char(0x06);
        b += char(s.size());
        b += s;
    };
    auto boolean = [&b](bool v) {
        b += char(v ? 0x09 : 0x08);
    };
    str("<body>"); // StartText
    str("</body>"); // StopText
    b += FromHex("04 78 56 34 12"); // Checksum 0x12345678
    str("Example page"); // Description
    boolean(false); // Disabled
    str(""); // ErrorText
    b += FromHex("03 A0 05"); // Interval 1440
    b += FromHex("04 00 E1 F5 05"); // LastCheck
    str("Tue, 01 Mar 2011 10:00:00 GMT"); // LastModified
    boolean(false); // NoChecksum
    boolean(popupPending); // PopupPending
    boolean(true); // IsNew
    str("http://example.org/"); // URL
    boolean(true); // ReservedFlag1
    str("http://example.org/alt"); // AltURL
    boolean(true); // UseAltURL
    str("kept"); // ReservedText
    b += FromHex("02 07"); // ReservedNumber
    boolean(false); // ReservedFlag2
    for (int i = 0; i < 5; ++i)
        str(QByteArray::number(i));
    for (int i = 0; i < 5; ++i)
        b += FromHex("02 00");
    for (int i = 0; i < 5; ++i)
        boolean(i == 2);
    return b;
}

// True once the process catches SIGTERM: from then on a SIGTERM waits for its first event
// loop, which at start-up is the loop of the first message box.
bool catchesSigterm(const QProcess &process)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void oneInstanceAndSigtermSaves();
    void sigtermWhileStartupBoxIsOpen_data();
    void sigtermWhileStartupBoxIsOpen();

private:
    bool waitUntilRunning(QProcess &process);
    QString m_binary;
};

void TestProcess::initTestCase()
{
    m_binary = qEnvironmentVariable("TAVREL_BINARY");
    if (m_binary.isEmpty() || !QFile::exists(m_binary))
        QSKIP("TAVREL_BINARY does not name the built program");
}

// The program has started when it has marked itself as running in the settings.
bool TestProcess::waitUntilRunning(QProcess &process)
{
    if (!process.waitForStarted(10000))
        return false;
    bool running = false;
    const bool settled = QTest::qWaitFor(
            [&] {
                TSettingsKey key;
                running = key.Open(false) && key.ReadNumber(QStringLiteral("ShutdownOK")) == 0u;
                return running || process.state() != QProcess::Running;
            },
            15000);
    return settled && running && process.state() == QProcess::Running;
}

void TestProcess::oneInstanceAndSigtermSaves()
{
    const QString root = TestEnvironment().Root();
    const QString pages = root + QStringLiteral("/my pages.dat");
    const QString ini = root + QStringLiteral("/my prefs.ini");
    QVERIFY(WriteFileBytes(pages, listFixture(true)));
    QVERIFY(WriteFileBytes(
            ini,
            "; kept\n[Integers]\nPopup=0\nShutdownOK=1\nLeft=-1\n[Strings]\nLogFile=/tmp/x.txt\n"
            "[Other]\nmine=yes\n"));
    const QStringList arguments{QStringLiteral("-prefs"), ini, QStringLiteral("-pages"), pages};

    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(m_binary, arguments);
    QVERIFY(waitUntilRunning(first));

    // A second start reaches the first one and ends at once, showing nothing.
    QProcess second;
    second.start(m_binary, arguments);
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    first.terminate(); // SIGTERM
    QVERIFY(first.waitForFinished(15000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);

    // The list comes back as it was, except that a waiting pop-up is not kept.
    QCOMPARE(ReadFileBytes(pages).toHex(' '), listFixture(false).toHex(' '));
    QCOMPARE(ReadFileBytes(TestEnvironment().DataFolder() + "/Backup-1.0.12.tvl"),
             listFixture(false));
    const QString written = QString::fromUtf8(ReadFileBytes(ini));
    QVERIFY2(written.startsWith(QStringLiteral("; kept\n[Integers]\nPopup=0\nShutdownOK=1\n")),
             qPrintable(written));
    QVERIFY(written.contains(QStringLiteral("\nLeft=-1\n")) || written.contains("\nLeft="));
    QVERIFY(written.contains(QStringLiteral("LogFile=/tmp/x.txt")));
    QVERIFY(written.contains(QStringLiteral("[Other]\nmine=yes")));
    QVERIFY(written.contains(QStringLiteral("VersionMajor=1")));

    // The lock went with the process: the next start is the running instance again.
    QProcess third;
    third.start(m_binary, arguments);
    QVERIFY(waitUntilRunning(third));
    third.terminate();
    QVERIFY(third.waitForFinished(15000));
    QCOMPARE(third.exitCode(), 0);
}

void TestProcess::sigtermWhileStartupBoxIsOpen_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("settingsExist");
    QTest::addColumn<quint32>("shutdownOK");
    QTest::addColumn<QByteArray>("listAfter");
    QTest::addColumn<bool>("saves"); // start-up has finished: the exit sequence runs as usual
    const QByteArray later = FromHex("02 01 02 02 02 03 02 02 02 00");
    // The first start, with a list already there: the welcome comes once the window is up,
    // after the list has been read, so the exit sequence saves that list, not an empty one.
    QTest::newRow("welcome") << listFixture(false) << false << 1u << listFixture(false) << true;
    QTest::newRow("saved by a later version") << later << true << 1u << later << false;
    QTest::newRow("not shut down properly")
            << listFixture(true) << true << 0u << listFixture(false) << true;
}

void TestProcess::sigtermWhileStartupBoxIsOpen()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, settingsExist);
    QFETCH(quint32, shutdownOK);
    QFETCH(QByteArray, listAfter);
    QFETCH(bool, saves);
    TestEnvironment().Reset();
    const QString pages = TestEnvironment().DataFolder() + QStringLiteral("/WebPages.dat");
    QVERIFY(QDir().mkpath(TestEnvironment().DataFolder()));
    QVERIFY(WriteFileBytes(pages, list));
    if (settingsExist) {
        TSettingsKey key;
        QVERIFY(key.Open(true));
        key.WriteNumber(QStringLiteral("ShutdownOK"), shutdownOK);
        QVERIFY(key.Commit());
    }
    const QByteArray settingsBefore = ReadFileBytes(TSettingsKey().FileName());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(m_binary, QStringList{});
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(program) || program.state() != QProcess::Running,
                             10000);
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY2(program.waitForFinished(10000), "the program outlived its session");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QCOMPARE(ReadFileBytes(pages).toHex(' '), listAfter.toHex(' '));
    const QString backup = TestEnvironment().DataFolder() + QStringLiteral("/Backup-1.0.12.tvl");
    if (saves) {
        QCOMPARE(ReadFileBytes(backup), listAfter);
        TSettingsKey key;
        QVERIFY(key.Open(false));
        QCOMPARE(key.ReadNumber(QStringLiteral("ShutdownOK")), std::optional<quint32>(1));
    } else {
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(ReadFileBytes(TSettingsKey().FileName()), settingsBefore);
    }
}

TAVREL_TEST_MAIN(TestProcess, QCoreApplication)
#include "tst_process.moc"
