// Files the user names are read only when they are regular files: a pipe would wait for a
// writer for ever and a device such as /dev/zero never ends.
#include "import/Bookmarks.h"
#include "import/BrowserProfiles.h"
#include "import/Favorites.h"
#include "import/ListFileRows.h"
#include "platform/IniFile.h"
#include "platform/RegularFile.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <sys/stat.h>

class TestRegularFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oddFilesAreRefused_data();
    void oddFilesAreRefused();
    void filesAndLinksAreReadWhole();
};

void TestRegularFile::oddFilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("pipe") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("link to /dev/null") << "null";
}

void TestRegularFile::oddFilesAreRefused()
{
    QFETCH(QString, kind);
    const QString name = TestEnvironment().Root() + QStringLiteral("/odd-") + kind;
    if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) {
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/") + kind, name));
    }
    const QString text = name + QStringLiteral(" is not a regular file");
    QCOMPARE(NotRegularFileText(name), text);
    QVERIFY(IsSpecialFile(name));

    QByteArray data;
    QString error;
    QCOMPARE(ReadRegularFile(name, data, &error), TOpenResult::NotRegular);
    QCOMPARE(error, text);
    QVERIFY(data.isEmpty());

    // Every reader of a file the user names.
    QVERIFY(!TIniFile(name).Load());
    TImportRows rows;
    TListFileRead read;
    QVERIFY(!ReadListFileRows(name, rows, read));
    QCOMPARE(read.Error, text);
    QCOMPARE(ReadBookmarksFile(name, rows), TBookmarksResult::CannotOpen);
    QCOMPARE(ReadShortcutURL(name), QString());
    QVERIFY(!ReadChromiumBookmarks(name, rows, error));
    QVERIFY2(error.endsWith(text), qPrintable(error));
    QVERIFY(!ReadFirefoxBookmarks(name, rows, error));
    QVERIFY(rows.isEmpty());
}

// A regular file, or a link to one, is read whole.
void TestRegularFile::filesAndLinksAreReadWhole()
{
    const QString file = TestEnvironment().Root() + QStringLiteral("/plain.ini");
    const QString link = TestEnvironment().Root() + QStringLiteral("/link.ini");
    QByteArray contents = "[Integers]\nLog=1\n";
    contents += QByteArray(300000, ';') + '\n';
    QVERIFY(WriteFileBytes(file, contents));
    QFile::remove(link);
    QVERIFY(QFile::link(file, link));
    for (const QString &name : {file, link}) {
        QVERIFY(!IsSpecialFile(name));
        QByteArray data;
        QCOMPARE(ReadRegularFile(name, data), TOpenResult::Opened);
        QCOMPARE(data, contents);
        TIniFile ini(name);
        QVERIFY(ini.Load());
        QCOMPARE(ini.ReadInteger(QStringLiteral("Integers"), QStringLiteral("Log"), 0), 1);
    }
    QByteArray data;
    QCOMPARE(ReadRegularFile(file + QStringLiteral(".missing"), data), TOpenResult::Missing);
    QVERIFY(!IsSpecialFile(file + QStringLiteral(".missing")));
    // A folder fails as a file that cannot be opened, as it always did.
    QVERIFY(!IsSpecialFile(TestEnvironment().Root()));
    QCOMPARE(ReadRegularFile(TestEnvironment().Root(), data), TOpenResult::Failed);
}

TAVREL_TEST_MAIN(TestRegularFile, QCoreApplication)
#include "tst_regularfile.moc"
