/*
 * Checks the text and path helpers from common/Utils: date and stamp formatting of UTC seconds,
 * interval wording from minutes, version and build suffixes, Windows version naming, and the
 * data-folder file locations. Each data-driven test pairs a _data function that builds rows with a
 * body that fetches the columns and compares one helper's output. The file-location test reads
 * XDG_DATA_HOME from the environment. It calls ResetPageListFileName before reading the list name,
 * because that name is kept for the run once an option sets it.
 */
#include "common/Utils.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>

class TestUtils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dateTimeText_data();
    void dateTimeText();
    void intervalText_data();
    void intervalText();
    void versionTexts();
    void windowsName_data();
    void windowsName();
    void fileLocations();
};

// Builds a UTC date from calendar fields and returns its seconds since the epoch, so rows read as
// dates rather than raw numbers. Qt::UTC keeps the value independent of the machine's time zone.
static qint64 utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC).toSecsSinceEpoch();
}

void TestUtils::dateTimeText_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stamp");
    // The rows cover each ordinal suffix: 1, 21 and 31 take "st", 2 and 22 take "nd", 3 and 23
    // take "rd", while 11, 12 and 13 take "th" despite their last digit. The hour is padded to two
    // columns with a space, so 9:05.07 shows as " 9:05.07". The stamp zero-pads every field as
    // yyyyMMddhhmmss.
    QTest::newRow("1st, hour padded with a space")
            << utc(2012, 3, 1, 9, 5, 7) << "1st March 2012 -  9:05.07"
            << "20120301090507";
    QTest::newRow("22nd") << utc(2012, 12, 22, 18, 33, 23) << "22nd December 2012 - 18:33.23"
                          << "20121222183323";
    QTest::newRow("2nd") << utc(2013, 1, 2, 0, 0, 0) << "2nd January 2013 -  0:00.00"
                         << "20130102000000";
    QTest::newRow("3rd") << utc(2013, 2, 3, 10, 1, 2) << "3rd February 2013 - 10:01.02"
                         << "20130203100102";
    QTest::newRow("11th") << utc(2013, 4, 11, 1, 1, 1) << "11th April 2013 -  1:01.01"
                          << "20130411010101";
    QTest::newRow("12th") << utc(2013, 5, 12, 1, 1, 1) << "12th May 2013 -  1:01.01"
                          << "20130512010101";
    QTest::newRow("13th") << utc(2013, 6, 13, 1, 1, 1) << "13th June 2013 -  1:01.01"
                          << "20130613010101";
    QTest::newRow("21st") << utc(2013, 7, 21, 1, 1, 1) << "21st July 2013 -  1:01.01"
                          << "20130721010101";
    QTest::newRow("23rd") << utc(2013, 8, 23, 1, 1, 1) << "23rd August 2013 -  1:01.01"
                          << "20130823010101";
    QTest::newRow("31st") << utc(2013, 10, 31, 23, 59, 59) << "31st October 2013 - 23:59.59"
                          << "20131031235959";
}

void TestUtils::dateTimeText()
{
    QFETCH(qint64, time);
    QFETCH(QString, text);
    QFETCH(QString, stamp);
    // Both helpers get the same seconds value, so each row's text and stamp describe one UTC
    // instant.
    QCOMPARE(DateTimeText(time), text);
    QCOMPARE(DatestampText(time), stamp);
}

void TestUtils::intervalText_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    // Zero gets its own phrase. Otherwise the text uses days, hours and minutes, each singular or
    // plural by count, and leaves out zero parts. Two parts are joined with "and", three with a
    // comma and then "and". For example, 1501 = 1440 + 60 + 1 gives "1 day, 1 hour and 1 minute",
    // and 44639 = 30*1440 + 23*60 + 59.
    QTest::newRow("0") << 0 << "Less than 1 minute";
    QTest::newRow("1") << 1 << "1 minute";
    QTest::newRow("2") << 2 << "2 minutes";
    QTest::newRow("60") << 60 << "1 hour";
    QTest::newRow("90") << 90 << "1 hour and 30 minutes";
    QTest::newRow("120") << 120 << "2 hours";
    QTest::newRow("1440") << 1440 << "1 day";
    QTest::newRow("1441") << 1441 << "1 day and 1 minute";
    QTest::newRow("1500") << 1500 << "1 day and 1 hour";
    QTest::newRow("1501") << 1501 << "1 day, 1 hour and 1 minute";
    QTest::newRow("2880") << 2880 << "2 days";
    QTest::newRow("4322") << 4322 << "3 days and 2 minutes";
    QTest::newRow("44639") << 44639 << "30 days, 23 hours and 59 minutes";
}

void TestUtils::intervalText()
{
    QFETCH(int, minutes);
    QFETCH(QString, text);
    QCOMPARE(IntervalText(minutes), text);
}

void TestUtils::versionTexts()
{
    // BuildText with no argument is expected to be empty here, so the flagged cases use a local
    // TVersion instead. Beta and private combine with a slash inside one pair of parentheses.
    QCOMPARE(VersionText(), QStringLiteral("1.0.12"));
    QCOMPARE(BuildText(), QString());
    TVersion v;
    v.IsBeta = true;
    QCOMPARE(BuildText(v), QStringLiteral(" (Beta)"));
    v.IsPrivate = true;
    QCOMPARE(BuildText(v), QStringLiteral(" (Beta/Private build)"));
    v.IsBeta = false;
    QCOMPARE(BuildText(v), QStringLiteral(" (Private build)"));
    // Only a non-empty name is required, since the text depends on the host.
    QVERIFY(!SystemName().isEmpty());
}

void TestUtils::windowsName_data()
{
    // In these rows the platform is 1 for the 9x family and 2 for the NT family. The product is 1
    // for desktop names and 3 for server names.
    QTest::addColumn<int>("platform");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("name");
    // A 9x build may carry major and minor in its high bytes, as in (4 << 24) | 1111. The rows
    // expect the low part to pick the variant: 1111 and 1214 name OSR2 while 950 does not, and
    // 2222 names SE while 1998 does not.
    QTest::newRow("95 OSR2") << 1 << 4 << 0 << ((4 << 24) | 1111) << 0 << "Windows 95 OSR2";
    QTest::newRow("95 OSR2 1214") << 1 << 4 << 0 << 1214 << 0 << "Windows 95 OSR2";
    QTest::newRow("95") << 1 << 4 << 0 << 950 << 0 << "Windows 95";
    QTest::newRow("98 SE") << 1 << 4 << 10 << ((4 << 24) | (10 << 16) | 2222) << 0
                           << "Windows 98 SE";
    QTest::newRow("98") << 1 << 4 << 10 << 1998 << 0 << "Windows 98";
    QTest::newRow("ME") << 1 << 4 << 90 << 3000 << 0 << "Windows ME";
    QTest::newRow("NT 4") << 2 << 4 << 0 << 1381 << 1 << "Windows NT 4.0";
    QTest::newRow("2000") << 2 << 5 << 0 << 2195 << 1 << "Windows 2000";
    QTest::newRow("XP") << 2 << 5 << 1 << 2600 << 1 << "Windows XP";
    QTest::newRow("2003") << 2 << 5 << 2 << 3790 << 3 << "Windows 2003";
    QTest::newRow("Vista") << 2 << 6 << 0 << 6000 << 1 << "Windows Vista";
    QTest::newRow("Server 2008") << 2 << 6 << 0 << 6001 << 3 << "Windows Server 2008";
    QTest::newRow("7") << 2 << 6 << 1 << 7600 << 1 << "Windows 7";
    QTest::newRow("Server 2008 R2") << 2 << 6 << 1 << 7600 << 3 << "Windows Server 2008 R2";
    QTest::newRow("8") << 2 << 6 << 2 << 9200 << 1 << "Windows 8";
    // Combinations without a specific name fall back to plain "Windows": a 6.2 server, a 9x
    // platform reporting 5.0, and NT 10.0.
    QTest::newRow("server 6.2") << 2 << 6 << 2 << 9200 << 3 << "Windows";
    QTest::newRow("9x 5.0") << 1 << 5 << 0 << 0 << 0 << "Windows";
    QTest::newRow("NT 10") << 2 << 10 << 0 << 19045 << 1 << "Windows";
}

void TestUtils::windowsName()
{
    QFETCH(int, platform);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, build);
    QFETCH(int, product);
    QFETCH(QString, name);
    QCOMPARE(WindowsName(platform, major, minor, build, product), name);
}

void TestUtils::fileLocations()
{
    // The expected folder is derived from XDG_DATA_HOME, so the test follows whatever the
    // environment sets.
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tavrel");
    // Clears any name left by an earlier option so the default location is what gets computed.
    ResetPageListFileName();
    QCOMPARE(BackupFolder(), data);
    QCOMPARE(PageListFileName(), data + QStringLiteral("/WebPages.dat"));
    // The folder must exist on disk after these calls.
    QVERIFY(QFileInfo(data).isDir());
    // The backup file name embeds the same version text checked in versionTexts.
    QCOMPARE(BackupFileName(), data + QStringLiteral("/Backup-1.0.12.tvl"));

    // The name is kept for the run, until an option names another file.
    SetPagesFileOption(QStringLiteral("my list.dat"));
    QCOMPARE(PageListFileName(), QStringLiteral("my list.dat"));
    // Resetting drops the option's name and restores the default path.
    ResetPageListFileName();
    QCOMPARE(PageListFileName(), data + QStringLiteral("/WebPages.dat"));
}

TAVREL_TEST_MAIN(TestUtils, QCoreApplication)
#include "tst_utils.moc"
