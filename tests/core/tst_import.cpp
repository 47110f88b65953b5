/*
 * Tests the import side of the program: shortcut and favorites-folder readers, the HTML bookmarks
 * file reader, the places-database and JSON bookmark readers, browser profile discovery, list-file
 * import, and turning chosen rows into pages. Helpers in the anonymous namespaces build fixtures.
 * WriteLinks writes the same links in each reader's format, and ReadAs picks the reader by kind,
 * so tests fed by AddReaderRows run one check against three readers. Most reader tests seed the
 * rows with an "old" entry: a failed or cancelled read must leave it alone, and a successful file
 * read replaces it. Tests that save or load the page list first reset the test environment and the
 * list file name, and capture messages with TMessageHook.
 */
#include "Session.h"
#include "common/Utils.h"
#include "history/HistoryStore.h"
#include "import/Bookmarks.h"
#include "import/BrowserProfiles.h"
#include "import/Favorites.h"
#include "import/ImportPages.h"
#include "import/ListFileRows.h"
#include "model/PageList.h"
#include "model/PageTags.h"
#include "support/ImportFixtures.h"
#include "support/MessageHook.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using Rows = QList<QPair<QString, QString>>; // name, address

namespace {
// Turns rows into (name, address) pairs so QCOMPARE can check them against a Rows literal. An
// unticked row is followed by an extra ("(unticked)", empty) pair, so the tick state is compared
// as well.
Rows Pairs(const TImportRows &rows)
{
    Rows pairs;
    for (const TImportRow &row : rows) {
        pairs.append({row.Name, row.URL});
        if (!row.Checked)
            pairs.append({QStringLiteral("(unticked)"), QString()});
    }
    return pairs;
}

// Creates any missing parent folders first, so fixtures can name nested paths such as "Sub
// folder/Deep.url". The result is whatever WriteFileBytes returns.
bool Write(const QString &fileName, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(fileName).path());
    return WriteFileBytes(fileName, data);
}

// Reads `file` with the reader of `kind` ("bookmarks file", "chromium", "firefox"); on failure
// `error` holds the message.
bool ReadAs(const QString &kind, const QString &file, TImportRows &rows, QString &error,
            const TImportCancel *cancel = nullptr)
{
    // This reader reports a TBookmarksResult rather than a bool. Its text is stored in `error` in
    // every case, and only Ok counts as success.
    if (kind == QLatin1String("bookmarks file")) {
        const TBookmarksResult result = ReadBookmarksFile(file, rows, cancel);
        error = BookmarksErrorText(result, file);
        return result == TBookmarksResult::Ok;
    }
    if (kind == QLatin1String("chromium"))
        return ReadChromiumBookmarks(file, rows, error, cancel);
    // Every other kind, "firefox" included, goes to the places-database reader.
    return ReadFirefoxBookmarks(file, rows, error, cancel);
}

// A file for the reader of `kind` that holds these links (name, address) in this order.
bool WriteLinks(const QString &kind, const QString &file, const Rows &links)
{
    // The smallest file the bookmarks reader accepts: the document type line, then one <DT><A>
    // line per link. Names and addresses go in without escaping.
    if (kind == QLatin1String("bookmarks file")) {
        QByteArray data = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
        for (const auto &[name, address] : links)
            data += "<DT><A HREF=\"" + address.toUtf8() + "\">" + name.toUtf8() + "</A>\n";
        return Write(file, data);
    }
    // A JSON document whose only root is "bookmark_bar", a folder whose url children keep the
    // order of `links`.
    if (kind == QLatin1String("chromium")) {
        QJsonArray children;
        for (const auto &[name, address] : links)
            children.append(QJsonObject{{"type", "url"}, {"name", name}, {"url", address}});
        const QJsonObject bar{{"type", "folder"}, {"children", children}};
        return Write(
                file,
                QJsonDocument(QJsonObject{{"roots", QJsonObject{{"bookmark_bar", bar}}}}).toJson());
    }
    // The database kind starts from the MakePlacesDatabase fixture. Its type-1 rows (the kind
    // inserted below as links) are deleted so that only `links` remain; the other rows stay.
    if (!MakePlacesDatabase(file))
        return false;
    bool ok = true;
    {
        // The connection is named after `kind` and lives in an inner block, so `db` and `q` are
        // gone before removeDatabase below. Qt expects no handles to a connection to be alive when
        // it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kind);
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        // `ok` is chained, so each statement runs only while every earlier one has succeeded. The
        // loop condition stops at the first failure.
        ok = ok && q.exec(QStringLiteral("DELETE FROM moz_bookmarks WHERE type = 1"));
        // Link i gets place id and bookmark id 100 + i, fk pointing at that place, parent 5,
        // position i and guid "e<i>". For example, the third link (i = 2) becomes place 102 and
        // bookmark 102 at position 2 with guid "e2". The positions follow the list order, and the
        // tests expect the rows in that order.
        for (int i = 0; ok && i < links.size(); ++i) {
            ok = q.prepare(QStringLiteral("INSERT INTO moz_places (id, url) VALUES (?, ?)"));
            q.addBindValue(100 + i);
            q.addBindValue(links.at(i).second);
            ok = ok && q.exec();
            ok = ok
                    && q.prepare(QStringLiteral("INSERT INTO moz_bookmarks (id, type, fk, parent, "
                                                "position, title, guid) VALUES (?, 1, ?, 5, ?, "
                                                "?, ?)"));
            q.addBindValue(100 + i);
            q.addBindValue(100 + i);
            q.addBindValue(i);
            q.addBindValue(links.at(i).first);
            q.addBindValue(QStringLiteral("e%1").arg(i));
            ok = ok && q.exec();
        }
        // The query is finished and the database closed before leaving the block, so
        // removeDatabase can drop the connection.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(kind);
    return ok;
}

// Adds one data row per reader kind. The caller must already have declared a single QString column
// "kind". The row names differ from the kind strings that ReadAs and WriteLinks expect.
void AddReaderRows()
{
    QTest::newRow("bookmarks file") << QStringLiteral("bookmarks file");
    QTest::newRow("chromium profile") << QStringLiteral("chromium");
    QTest::newRow("firefox profile") << QStringLiteral("firefox");
}

// A link whose name holds an embedded NUL byte. As a char array its sizeof also counts the
// terminating NUL, so users append sizeof - 1 bytes: this keeps the inner NUL and drops the
// terminator.
const char NulLine[] = "    <DT><A HREF=\"http://nul.example/\">N\0L</A>\n";
// The exact first line the bookmarks reader needs. bookmarksFile_data shows that trailing blanks,
// lower case or a missing line break make a file NotBookmarks.
const QByteArray Doctype = QByteArrayLiteral("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n");
} // namespace

// A Qt Test case: each private slot is a test, and a slot ending in _data fills the table that its
// namesake reads with QFETCH, one run per row.
class TestImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shortcutAddress_data();
    void shortcutAddress();
    void favoritesFolder();
    void favoritesLinkLoopAndBadFolder();
    void bookmarksFile_data();
    void bookmarksFile();
    void bookmarksLongLines();
    void bookmarksManyLinksOnOneLine();
    void longTextsAreBounded_data();
    void longTextsAreBounded();
    void hugeFileIsRefused_data();
    void hugeFileIsRefused();
    void cancelledReadingKeepsTheRows_data();
    void cancelledReadingKeepsTheRows();
    void firefoxProfile();
    void firefoxLockedOrDamaged_data();
    void firefoxLockedOrDamaged();
    void chromiumProfile();
    void chromiumDamaged_data();
    void chromiumDamaged();
    void findProfiles();
    void createImportedPages();
    void listFileImportForgetsReplacedHistory_data();
    void listFileImportForgetsReplacedHistory();
    void listFileRows_data();
    void listFileRows();
    // Bookmark folders as tags, and pages already in the list.
    void folderPaths_data();
    void folderPaths();
    void deepFoldersAreBounded();
    void bookmarkDuplicatesAreSkipped_data();
    void bookmarkDuplicatesAreSkipped();
    void listFileDuplicatesAreSkipped_data();
    void listFileDuplicatesAreSkipped();
};

// Cases for ReadShortcutURL. An address counts only on a line that begins exactly with "URL=", the
// first such line wins, and the section header makes no difference. An empty expected address
// means nothing was found.
void TestImport::shortcutAddress_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("address");
    QTest::newRow("plain") << QByteArray("[InternetShortcut]\r\nURL=http://a.example/x\r\n")
                           << "http://a.example/x";
    QTest::newRow("first URL line wins")
            << QByteArray("[InternetShortcut]\nURL=http://one/\nURL=http://two/\n")
            << "http://one/";
    QTest::newRow("desktop link") << QByteArray(
            "[Desktop Entry]\nType=Link\nName=B\nURL=https://b.example/\n")
                                  << "https://b.example/";
    QTest::newRow("no line break at the end") << QByteArray("URL=http://end/") << "http://end/";
    QTest::newRow("key in lower case") << QByteArray("url=http://a.example/\n") << "";
    QTest::newRow("key not at the start") << QByteArray(" URL=http://a.example/\n") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // The length 9 is given so the embedded NULs are kept. "URL=" follows other bytes on the same
    // line, so it does not start a line and yields nothing.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfeURL=\x00", 9) << "";
    // A line longer than one read: its rest is read as a line of its own.
    QTest::newRow("rest of a long line") << QByteArray(1023, 'x') + "URL=http://rest/\n"
                                         << "http://rest/";
    // 8 MB with no line break and no key: the reader must get through it and return an empty
    // address.
    QTest::newRow("huge without address") << QByteArray(8 * 1024 * 1024, 'x') << "";
}

void TestImport::shortcutAddress()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, address);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.url"));
    QVERIFY(Write(file, content));
    QCOMPARE(ReadShortcutURL(file), address);
}

// Name and address both matter here. A row's name is the file's base name without the extension.
// Files ending in .url in any letter case and .desktop files count, and so do those in subfolders
// and hidden folders. Hidden files, other extensions, empty files, unreadable links, lower-case
// keys and ftp addresses are left out. The scheme may be upper case, and a "#" fragment is
// dropped.
void TestImport::favoritesFolder()
{
    QTemporaryDir dir;
    const QString f = dir.path();
    Write(f + "/Plain.url", "[InternetShortcut]\nURL=http://plain.example/\n");
    Write(f + "/Capitals.URL", "URL=HTTP://caps.example/\n");
    Write(f + "/Secure.url", "URL=https://secure.example/page#part\n");
    Write(f + "/Ftp.url", "URL=ftp://ftp.example/\n");
    Write(f + "/Lower.url", "url=http://lower.example/\n");
    Write(f + "/Sub folder/Deep.url", "URL=http://deep.example/\n");
    Write(f + "/.Hidden folder/Shown.desktop", "[Desktop Entry]\nURL=http://shown.example/\n");
    Write(f + "/.hidden.url", "URL=http://hidden.example/\n");
    Write(f + "/Notes.txt", "URL=http://notes.example/\n");
    Write(f + "/Empty.url", "");
    QFile::link(f + "/nowhere", f + "/Broken.url"); // cannot be read

    TImportRows rows;
    // The seeded row is unticked (third field false). It shows that ImportFavorites appends after
    // existing rows rather than replacing them.
    rows.append({QStringLiteral("kept"), QStringLiteral("http://kept/"), false});
    QVERIFY(ImportFavorites(f, rows));
    Rows found = Pairs(rows);
    // The rows follow the file system's order; what matters is which and how.
    QCOMPARE(found.takeFirst().first, QStringLiteral("kept"));
    // Drops the "(unticked)" marker that Pairs placed after "kept".
    found.takeFirst();
    // Sorted, because the order of entries within a folder is up to the file system.
    std::sort(found.begin(), found.end());
    const Rows expected{{"Capitals", "HTTP://caps.example/"},
                        {"Deep", "http://deep.example/"},
                        {"Plain", "http://plain.example/"},
                        {"Secure", "https://secure.example/page"},
                        {"Shown", "http://shown.example/"}};
    QCOMPARE(found, expected);
}

// a/Page.url can be reached by three paths: directly, through the also-a link, and through a/up,
// which leads back to the top. The walk must still end and list Page only once. A folder that does
// not exist gives success with no rows.
void TestImport::favoritesLinkLoopAndBadFolder()
{
    QTemporaryDir dir;
    const QString f = dir.path();
    Write(f + "/a/Page.url", "URL=http://page.example/\n");
    QVERIFY(QFile::link(f, f + "/a/up")); // back to the top
    QVERIFY(QFile::link(f + "/a", f + "/also-a"));
    TImportRows rows;
    QVERIFY(ImportFavorites(f, rows));
    QCOMPARE(Pairs(rows), (Rows{{"Page", "http://page.example/"}}));

    rows.clear();
    QVERIFY(ImportFavorites(f + "/missing", rows));
    QVERIFY(rows.isEmpty());
}

void TestImport::bookmarksFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("result");
    QTest::addColumn<Rows>("rows");
    const int ok = int(TBookmarksResult::Ok);
    const int notBookmarks = int(TBookmarksResult::NotBookmarks);
    // The links case covers the rules for entries. &amp;, &lt;, &gt; and &quot; are decoded,
    // fragments are cut, and an empty name or an embedded NUL is kept. The H3 folder gives no row.
    // Left out are ftp links, the lower-case <a href> tag, a name spread over two lines, an
    // address missing its closing quote, and an anchor with no </A>.
    QTest::newRow("links") << Doctype
                    + "<TITLE>Bookmarks</TITLE>\n<DL><p>\n"
                      "    <DT><A HREF=\"http://a.example/\" ADD_DATE=\"1\">A &amp; B</A>\n"
                      "    <DT><H3>Folder</H3>\n"
                      "    <DT><A HREF=\"https://s.example/x#frag\">Secure</A>\n"
                      "    <DT><A HREF=\"ftp://f.example/\">Ftp</A>\n"
                      "    <DT><A HREF=\"http://empty.example/\"></A>\n"
                      "    <DT><a href=\"http://lower.example/\">Lower</a>\n"
                      "    <DT><A HREF=\"http://two.example/\">Two\nlines</A>\n"
                      "    <DT><A HREF=\"http://noquote.example/>Broken</A>\n"
                      "    <DT><A HREF=\"http://noend.example/\">No end\n"
                    + QByteArray(NulLine, sizeof(NulLine) - 1)
                    + "    <DT><A HREF=\"HTTP://caps.example/\">&lt;b&gt; &quot;q&quot;</A>\n"
                           << ok
                           << Rows{{"A & B", "http://a.example/"},
                                   {"Secure", "https://s.example/x"},
                                   {"", "http://empty.example/"},
                                   {QString::fromUtf8("N\0L", 3), "http://nul.example/"},
                                   {"<b> \"q\"", "HTTP://caps.example/"}};
    // All anchors on one line. The "No end" anchor has no </A> before the next <DT>, so it is
    // dropped, and the "Two" link after it is still found.
    QTest::newRow("links on one line")
            << Doctype
                    + "<DL><p><DT><A HREF=\"http://1.example/\">One</A><DT><A "
                      "HREF=\"ftp://f.example/\">Ftp</A><DT><A HREF=\"http://noend.example/\">No "
                      "end<DT><A HREF=\"http://2.example/#x\">Two</A></DL><p>\n"
            << ok << Rows{{"One", "http://1.example/"}, {"Two", "http://2.example/"}};
    QTest::newRow("windows line ends")
            << QByteArray("<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
                          "<DT><A HREF=\"http://crlf.example/\">Crlf</A>\r\n")
            << ok << Rows{{"Crlf", "http://crlf.example/"}};
    QTest::newRow("utf-8 names") << Doctype
                    + "<DT><A HREF=\"http://u.example/\">Gr\xc3\xbc\xc3\x9f"
                      "e</A>\n" << ok
                                 << Rows{{QString::fromUtf8("Grüße"), "http://u.example/"}};
    // A bare document type line is a valid, empty file: the result is Ok and the "old" row is
    // replaced by nothing.
    QTest::newRow("only the document type line") << Doctype << ok << Rows{};
    QTest::newRow("blanks after the document type")
            << QByteArray("<!DOCTYPE NETSCAPE-Bookmark-file-1>  \n") << notBookmarks << Rows{};
    QTest::newRow("document type in lower case")
            << QByteArray("<!doctype netscape-bookmark-file-1>\n") << notBookmarks << Rows{};
    QTest::newRow("document type without line break")
            << QByteArray("<!DOCTYPE NETSCAPE-Bookmark-file-1>") << notBookmarks << Rows{};
    // A binary header given length 10 so its NULs are kept: it is NotBookmarks, not a read
    // failure.
    QTest::newRow("some other file")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << notBookmarks << Rows{};
    // An empty file yields CannotRead rather than NotBookmarks.
    QTest::newRow("empty") << QByteArray() << int(TBookmarksResult::CannotRead) << Rows{};
}

void TestImport::bookmarksFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, result);
    QFETCH(Rows, rows);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bookmarks.html"));
    Write(file, content);
    // Seeded with "old". On any result other than Ok the rows must still equal that single pair.
    TImportRows found{{QStringLiteral("old"), QStringLiteral("http://old/"), true}};
    QCOMPARE(int(ReadBookmarksFile(file, found)), result);
    // A refused file leaves the rows as they were.
    const Rows old{{QStringLiteral("old"), QStringLiteral("http://old/")}};
    QCOMPARE(Pairs(found), result == int(TBookmarksResult::Ok) ? rows : old);

    // A path that does not exist gives CannotOpen. It is checked on the same rows after the first
    // read.
    QCOMPARE(ReadBookmarksFile(dir.filePath(QStringLiteral("missing.html")), found),
             TBookmarksResult::CannotOpen);
    // Called without a file name; the expected text names no file.
    QCOMPARE(BookmarksErrorText(TBookmarksResult::CannotOpen),
             QStringLiteral("Cannot open bookmarks file."));
}

void TestImport::bookmarksLongLines()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bookmarks.html"));
    const QByteArray anchor = "<A HREF=\"http://long.example/\">Long</A>";
    // Links far into a long line are found, wherever the line would have been cut in pieces.
    QByteArray data = Doctype + QByteArray(32767 + 10, 'x') + anchor + "\n";
    // The anchor is 39 bytes long. On the first line it starts 32777 bytes in. On this line it
    // starts at byte 32762 and ends at byte 32800, so it crosses the 32767 mark. Both copies must
    // be found.
    data += QByteArray(32767 - 5, 'y') + anchor + "\n";
    // 50 MB of one line without a link and without a line break.
    data += QByteArray(50 * 1024 * 1024, 'z');
    // The 50 MB tail has no line break and no link. The read must still end with Ok and add
    // nothing more.
    QVERIFY(Write(file, data));
    TImportRows rows;
    QCOMPARE(ReadBookmarksFile(file, rows), TBookmarksResult::Ok);
    QCOMPARE(Pairs(rows),
             (Rows{{"Long", "http://long.example/"}, {"Long", "http://long.example/"}}));
}

// A file written without line breaks: every link is offered, in order.
void TestImport::bookmarksManyLinksOnOneLine()
{
    // 1000 anchors with an ADD_DATE attribute, written one after another after "<DL><p>" on a
    // single line. `expected` is built in the same loop, so order and count are both checked.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bookmarks.html"));
    QByteArray data = Doctype + "<DL><p>";
    Rows expected;
    for (int i = 0; i < 1000; ++i) {
        const QByteArray n = QByteArray::number(i);
        data += "<DT><A HREF=\"http://" + n + ".example/\" ADD_DATE=\"1700000000\">Link " + n
                + "</A>";
        expected.append(
                {"Link " + QString::number(i), "http://" + QString::number(i) + ".example/"});
    }
    QVERIFY(Write(file, data + "</DL><p>\n"));
    TImportRows rows;
    QCOMPARE(ReadBookmarksFile(file, rows), TBookmarksResult::Ok);
    QCOMPARE(Pairs(rows), expected);
}

void TestImport::longTextsAreBounded_data()
{
    QTest::addColumn<QString>("kind");
    AddReaderRows();
}

// A title over 64 KB is cut; a link whose address is over 64 KB is left out.
void TestImport::longTextsAreBounded()
{
    // Each reader gets the same four links through WriteLinks.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bookmarks"));
    const QString title(100000, QLatin1Char('T'));
    // The title is 100000 characters, and the second address is 20 + 70000 = 70020 characters.
    QVERIFY(WriteLinks(kind, file,
                       {{"Short", "http://short.example/"},
                        {title, "http://title.example/"},
                        {"Long address", "http://long.example/" + QString(70000, QLatin1Char('a'))},
                        {"After", "http://after.example/"}}));
    TImportRows rows;
    QString error;
    QVERIFY2(ReadAs(kind, file, rows, error), qPrintable(error));
    // The title is cut to MaxImportText characters. The link with the long address is missing, and
    // "After" still follows, so one oversized entry does not end the read.
    QCOMPARE(Pairs(rows),
             (Rows{{"Short", "http://short.example/"},
                   {title.left(MaxImportText), "http://title.example/"},
                   {"After", "http://after.example/"}}));
}

void TestImport::hugeFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    AddReaderRows();
}

// A file over 256 MB is refused before it is read, and the message gives its size.
void TestImport::hugeFileIsRefused()
{
    // Runs once per reader kind.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bookmarks"));
    QVERIFY(WriteLinks(kind, file, {{"One", "http://one.example/"}}));
    // 300 × 1024 × 1024 = 314572800 bytes, and 314572800 / 1048576 = 300.0, which gives the
    // figures in the expected message.
    QVERIFY(QFile::resize(file, 300 * 1024 * 1024)); // sparse: takes no room
    TImportRows rows{{QStringLiteral("old"), QStringLiteral("http://old/"), true}};
    QString error;
    QVERIFY(!ReadAs(kind, file, rows, error));
    const QString refusal = QStringLiteral("The file is too large to import: it holds 300.0 MB "
                                           "(314572800 bytes), and at most 256 MB can be read.");
    // The refusal may be the whole message, or the tail of one that has another text and a blank
    // line before it.
    QVERIFY2(error == refusal || error.endsWith(QStringLiteral("\n\n") + refusal),
             qPrintable(error));
    // A refused file leaves the seeded "old" row as the only row.
    QCOMPARE(rows.size(), 1);
}

void TestImport::cancelledReadingKeepsTheRows_data()
{
    QTest::addColumn<QString>("kind");
    AddReaderRows();
}

// A cancel value already set to true makes each reader fail and keep the rows. The same read
// without it then replaces them, so the fixture itself is readable.
void TestImport::cancelledReadingKeepsTheRows()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bookmarks"));
    QVERIFY(WriteLinks(kind, file, {{"One", "http://one.example/"}}));
    TImportRows rows{{QStringLiteral("old"), QStringLiteral("http://old/"), true}};
    QString error;
    const TImportCancel cancel = true;
    QVERIFY(!ReadAs(kind, file, rows, error, &cancel));
    QCOMPARE(Pairs(rows), (Rows{{"old", "http://old/"}}));
    QVERIFY(ReadAs(kind, file, rows, error));
    QCOMPARE(Pairs(rows), (Rows{{"One", "http://one.example/"}}));
}

// The MakePlacesDatabase fixture gives four links, and the reader must return them in this order.
void TestImport::firefoxProfile()
{
    QTemporaryDir dir;
    const QString places = dir.filePath(QStringLiteral("places.sqlite"));
    QVERIFY(MakePlacesDatabase(places));
    TImportRows rows;
    QString error;
    QVERIFY2(ReadFirefoxBookmarks(places, rows, error), qPrintable(error));
    QCOMPARE(Pairs(rows),
             (Rows{{"First", "http://first.example/"},
                   {"Deep", "https://deep.example/"},
                   {"Bar one", "http://bar.example/"},
                   {"Place title", "http://place.example/"}}));
}

// `kind` names a way to spoil the fixture, and `readable` says whether ReadFirefoxBookmarks must
// still succeed. A locked database and a very deep or looping folder tree must both still be read.
void TestImport::firefoxLockedOrDamaged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("readable");
    QTest::newRow("locked by the browser") << "locked" << true;
    QTest::newRow("not a database") << "garbage" << false;
    QTest::newRow("cut short") << "truncated" << false;
    QTest::newRow("without the bookmarks table") << "foreign" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folders nested 200,000 deep and a loop") << "deep" << true;
}

// Each case starts from a fresh fixture and then spoils it according to `kind`.
void TestImport::firefoxLockedOrDamaged()
{
    QFETCH(QString, kind);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    const QString places = dir.filePath(QStringLiteral("places.sqlite"));
    QVERIFY(MakePlacesDatabase(places));
    // Held in a unique_ptr so it can be closed and destroyed before removeDatabase("locker") at
    // the end.
    std::unique_ptr<QSqlDatabase> locker;
    if (kind == QLatin1String("locked")) {
        // As the browser holds it: an exclusive lock and a write under way.
        locker = std::make_unique<QSqlDatabase>(
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker")));
        locker->setDatabaseName(places);
        QVERIFY(locker->open());
        QSqlQuery q(*locker);
        // Exclusive locking mode and an open BEGIN EXCLUSIVE transaction with an uncommitted
        // UPDATE. The reader must still succeed and see the rows as committed, as checked on
        // "First" below.
        QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("UPDATE moz_bookmarks SET title = 'x' WHERE id = 10")));
    } else if (kind == QLatin1String("garbage")) {
        Write(places, QByteArray(4096, 'g'));
    } else if (kind == QLatin1String("truncated")) {
        // Keeps only the first 1500 bytes of the valid fixture.
        Write(places, ReadFileBytes(places).left(1500));
    } else if (kind == QLatin1String("foreign")) {
        // A real SQLite file that has only an unrelated table.
        QFile::remove(places);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kind);
        db.setDatabaseName(places);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE other (a INTEGER)")));
        db.close();
    } else if (kind == QLatin1String("deep")) {
        // The recursive CTE inserts type-2 rows with ids 100 to 200100, which is 200001 rows. Row
        // 100 has parent 2, and each later row has the previous id as its parent, so the chain is
        // 200001 levels deep.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kind);
        db.setDatabaseName(places);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // A chain of folders below the menu, a link at its bottom, and a folder that is its
        // own parent.
        QVERIFY(q.exec(QStringLiteral(
                "WITH RECURSIVE c(x) AS (SELECT 100 UNION ALL SELECT x + 1 FROM c WHERE x < "
                "200100) INSERT INTO moz_bookmarks (id, type, parent, position, title, guid) "
                "SELECT x, 2, CASE x WHEN 100 THEN 2 ELSE x - 1 END, 9, 'f', 'g' || x FROM c")));
        // Link 300000 hangs below the last folder (200100). Row 300001 is its own parent, so a
        // walk that follows parents without a check would never end.
        QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, guid) VALUES "
                "(300000, 1, 2, 200100, 0, 'Bottom', 'z1'), (300001, 2, NULL, 300001, 0, 'Self', "
                "'z2')")));
        // The query is finished and the database closed before the reader opens the file.
        q.finish();
        db.close();
    } else {
        QFile::remove(places);
    }
    TImportRows rows{{QStringLiteral("old"), QStringLiteral("http://old/"), true}};
    QString error;
    QCOMPARE(ReadFirefoxBookmarks(places, rows, error), readable);
    if (kind == QLatin1String("deep")) {
        // The fixture's four links plus "Bottom" make five. Its place third means the reader lists
        // the menu's own links before descending the long chain.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(2).Name, QStringLiteral("Bottom")); // after the menu's own links
    } else if (readable) {
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.first().Name, QStringLiteral("First")); // the committed state
    } else {
        // A failed read keeps only "old".
        QCOMPARE(rows.size(), 1);
        QVERIFY(error.startsWith(
                QStringLiteral("The bookmarks of this Firefox profile could not be read.\n\n")));
        // The heading with its blank line is 58 characters, so a length over 60 proves that some
        // detail follows it.
        QVERIFY(error.size() > 60);
    }
    // The open transaction is rolled back and the locker closed and destroyed, so its connection
    // can be removed.
    if (locker) {
        QSqlQuery(*locker).exec(QStringLiteral("ROLLBACK"));
        locker->close();
        locker.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    }
    // Removes the connection that the foreign and deep cases opened under the name `kind`.
    QSqlDatabase::removeDatabase(kind);
}

// The shared JSON fixture gives three links, in this order.
void TestImport::chromiumProfile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bookmarks"));
    Write(file, ChromiumBookmarksJson());
    TImportRows rows;
    QString error;
    QVERIFY2(ReadChromiumBookmarks(file, rows, error), qPrintable(error));
    QCOMPARE(Pairs(rows),
             (Rows{{"Chrome one", "http://one.example/"},
                   {"Chrome two", "https://two.example/a"},
                   {"Chrome three", "http://three.example/"}}));
}

void TestImport::chromiumDamaged_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("count");
    QTest::newRow("cut short") << ChromiumBookmarksJson().left(200) << false << 0;
    QTest::newRow("not json") << QByteArray("\0\1\2", 3) << false << 0;
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("no roots") << QByteArray(R"({"version": 1})") << false << 0;
    QTest::newRow("roots of the wrong kind") << QByteArray(R"({"roots": [1, 2]})") << false << 0;
    // The reader must skip entries of the wrong type: non-object roots and children, a "children"
    // string, a numeric type or name, a missing or array address. It must still succeed. Only the
    // count of two rows is checked, not which entries they are.
    QTest::newRow("unexpected kinds inside")
            << QByteArray(R"({"roots": {"bookmark_bar": {"type": "folder", "children": "x"},
                 "other": [1], "synced": {"type": "folder", "children": [
                   {"type": "url", "name": 5, "url": "http://n.example/"},
                   {"type": "url", "name": "No address"},
                   {"type": 3, "url": "http://t.example/"},
                   {"type": "folder", "children": [null, true, {"type": "url",
                     "name": "Kept", "url": ["http://x/"]},
                     {"type": "url", "name": "Kept", "url": "http://k.example/"}]}]}}})")
            << true << 2;
}

void TestImport::chromiumDamaged()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bookmarks"));
    Write(file, content);
    TImportRows rows{{QStringLiteral("old"), QStringLiteral("http://old/"), true}};
    QString error;
    // The error text is empty exactly when the read succeeds, and a failed read leaves only the
    // "old" row.
    QCOMPARE(ReadChromiumBookmarks(file, rows, error), readable);
    QCOMPARE(rows.size(), readable ? count : 1);
    QCOMPARE(error.isEmpty(), readable);
}

void TestImport::findProfiles()
{
    QTemporaryDir home;
    const QString h = home.path();
    const QString config = h + "/.config";
    // An empty home folder yields no profiles.
    QCOMPARE(FindBrowserProfiles(h, config).size(), 0);

    // The ini file lists two profiles, but only the first has a database: "none.empty" gets an
    // empty folder at 590, and it is missing from the expected captions.
    Write(h + "/.mozilla/firefox/profiles.ini",
          "[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default-release\n"
          "IsRelative=1\nPath=abcd.default-release\n\n[Profile1]\nName=empty\nIsRelative=1\n"
          "Path=none.empty\n");
    QDir().mkpath(h + "/.mozilla/firefox/abcd.default-release");
    // A profile folder found outside the ini file's folder. Its caption uses the folder name
    // "x.snap".
    QDir().mkpath(h + "/snap/firefox/common/.mozilla/firefox/x.snap");
    QVERIFY(MakePlacesDatabase(h + "/.mozilla/firefox/abcd.default-release/places.sqlite"));
    QDir().mkpath(h + "/.mozilla/firefox/none.empty");
    QVERIFY(MakePlacesDatabase(h + "/snap/firefox/common/.mozilla/firefox/x.snap/places.sqlite"));
    Write(config + "/google-chrome/Default/Bookmarks", ChromiumBookmarksJson());
    Write(config + "/google-chrome/Profile 1/Bookmarks", ChromiumBookmarksJson());
    // "Profile 1" takes its caption "Work" from this file's info_cache. "Default" has no entry
    // there and keeps its folder name.
    Write(config + "/google-chrome/Local State",
          R"({"profile": {"info_cache": {"Profile 1": {"name": "Work"}}}})");
    // A sibling folder with no Bookmarks file, which must not turn into a profile.
    Write(config + "/google-chrome/Crashpad/settings.dat", "x");
    Write(config + "/BraveSoftware/Brave-Browser/Default/Bookmarks", ChromiumBookmarksJson());
    Write(h + "/.var/app/org.chromium.Chromium/config/chromium/Default/Bookmarks",
          ChromiumBookmarksJson());

    QStringList captions;
    for (const TBrowserProfile &profile : FindBrowserProfiles(h, config))
        captions << profile.Caption();
    // The order checked is the readers' order in this list, not the order of the writes above.
    QCOMPARE(captions,
             (QStringList{"Firefox - default-release", "Firefox - x.snap", "Chromium - Default",
                          "Google Chrome - Default", "Google Chrome - Work", "Brave - Default"}));
}

void TestImport::createImportedPages()
{
    // The hook collects messages, so the test can check at the end that none was shown.
    TMessageHook hook;
    ResetPageListFileName();
    // Saving goes to a fresh page list file, so LoadPages below reads only what this test wrote.
    TestEnvironment().Reset();
    TPageList pages;
    auto *existing = new TWebPage;
    existing->SetDescription(QStringLiteral("existing"));
    pages.Add(existing);
    const QString longName(100, QLatin1Char('n'));
    // The rows hold a ticked row, an unticked one, a name of 100 characters, and an unnamed row
    // that repeats the first address. Without the skip argument the repeat is still added.
    TImportRows rows{{QStringLiteral("one"), QStringLiteral("http://one/"), true},
                     {QStringLiteral("skipped"), QStringLiteral("http://skipped/"), false},
                     {longName, QStringLiteral("https://two/"), true},
                     {QString(), QStringLiteral("http://one/"), true}};
    // 1440 × 2 + 5 = 2885, the interval every new page must get.
    QVERIFY(CreateImportedPages(pages, rows, 1440 * 2 + 5, AskUser));
    // One existing page plus three ticked rows; the unticked row is left out.
    QCOMPARE(pages.Count(), 4);
    QCOMPARE(pages.Items(1)->Description, QStringLiteral("one"));
    // Descriptions are cut to 80 characters.
    QCOMPARE(pages.Items(2)->Description, longName.left(80));
    QCOMPARE(pages.Items(2)->URL, QStringLiteral("https://two/"));
    QCOMPARE(pages.Items(3)->Description, QString());
    for (int i = 1; i < 4; ++i) {
        // New pages start with the given interval, NoChecksum set, LastCheck 0 and Editing off.
        QCOMPARE(pages.Items(i)->Interval, 2885);
        QVERIFY(pages.Items(i)->NoChecksum);
        QCOMPARE(pages.Items(i)->LastCheck, 0);
        QVERIFY(!pages.Items(i)->Editing);
    }
    // Saved: a fresh list reads the same four pages.
    TPageList again;
    // A new list loads the saved file, so the import saved the list.
    QVERIFY(again.LoadPages(AskUser));
    QCOMPARE(again.Count(), 4);
    QCOMPARE(again.Items(3)->URL, QStringLiteral("http://one/"));

    // Nothing ticked: nothing added, the list is still saved.
    QFile::remove(PageListFileName());
    // With no rows nothing is added, but the list file is written again, since it was deleted just
    // before.
    QVERIFY(CreateImportedPages(pages, {}, 60, AskUser));
    QCOMPARE(pages.Count(), 4);
    QVERIFY(QFileInfo::exists(PageListFileName()));
    QVERIFY(hook.Texts().isEmpty());
}

// `marks` ticks the saved pages "kept" and "new". `pages` is the list after the import, and
// `forgotten` names the pages whose history must be gone.
void TestImport::listFileImportForgetsReplacedHistory_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QList<bool>>("marks"); // "kept", "new"
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("forgotten");
    QTest::newRow("append") << false << QList<bool>{true, true}
                            << QStringList{"gone", "busy", "kept", "kept", "new"} << QStringList{};
    QTest::newRow("overwrite") << true << QList<bool>{true, true}
                               << QStringList{"busy", "kept", "new"} << QStringList{"gone"};
    QTest::newRow("overwrite, nothing ticked")
            << true << QList<bool>{false, false} << QStringList{"busy"}
            << QStringList{"gone", "kept"};
}

// An overwriting import removes the pages not under check, and their histories go as a
// deleted page's do, unless a page in the list has the same address and region again.
void TestImport::listFileImportForgetsReplacedHistory()
{
    // The session holds "gone", "busy" (under check) and "kept". The file holds "kept" and "new".
    QFETCH(bool, overwrite);
    QFETCH(QList<bool>, marks);
    QFETCH(QStringList, pages);
    QFETCH(QStringList, forgotten);
    TMessageHook hook;
    ResetPageListFileName();
    TestEnvironment().Reset();
    const auto makePage = [](const QString &name) {
        auto *page = new TWebPage;
        page->SetDescription(name);
        page->URL = QStringLiteral("http://%1.example/").arg(name);
        return page;
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.tvl"));
    {
        // Writes "kept" and "new" to pages.tvl with both ticked. That file is what ImportListFile
        // reads below.
        TPageList saved;
        saved.Add(makePage(QStringLiteral("kept")));
        saved.Add(makePage(QStringLiteral("new")));
        const TListTransfer transfer{file, false, {true, true}};
        QVERIFY(saved.SavePages(AskUser, &transfer));
    }
    TSession session;
    session.StartChecking();
    THistoryStore &history = *session.History();
    QHash<QString, THistoryKey> held;
    for (const char *latin : {"gone", "busy", "kept"}) {
        const QString name = QString::fromLatin1(latin);
        TWebPage *page = makePage(name);
        // Only "busy" is marked as under check, so an overwrite must leave it in place.
        page->Checking = name == QLatin1String("busy");
        session.Pages().Add(page);
        // Each key is taken before the import, because an overwrite may remove the page it came
        // from.
        held.insert(name, THistoryKey::Of(*page));
        // One version is recorded under each page's key, so HasVersions can later tell what was
        // forgotten.
        history.Record(held[name], 1700000000, 1, {}, "body", 0, 4);
    }

    const TListTransfer transfer{file, overwrite, marks};
    // The callback passes the keys of removed pages to the session's ForgetHistory.
    QVERIFY(ImportListFile(
            session.Pages(), transfer, AskUser,
            [&session](const QList<THistoryKey> &keys) { session.ForgetHistory(keys); }));

    QStringList names;
    for (const TWebPage *page : session.Pages().All())
        names << page->Description;
    QCOMPARE(names, pages);
    // An overwrite that keeps "busy" reports it in one message; an append shows nothing.
    QCOMPARE(hook.Texts(),
             overwrite ? QStringList{QStringLiteral("The following pages were not overwritten as "
                                                    "they were in the process of being "
                                                    "checked:\n\nbusy\n")}
                       : QStringList{});
    // Flushed before the reader is asked, so the records and the forgetting are both visible.
    history.Flush();
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        QVERIFY2(history.Reader().HasVersions(it.value()) != forgotten.contains(it.key()),
                 qPrintable(it.key()));
    // Closed at the end so the history store is shut before the session is destroyed.
    session.CloseHistory();
}

// `error` is the expected start of read.Error. Empty means success, and "later" stands for the
// later-format check.
void TestImport::listFileRows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("whole") << "whole"
                           << "";
    QTest::newRow("later format") << "later"
                                  << "later";
    QTest::newRow("cut short") << "truncated"
                               << "Stream read error";
    QTest::newRow("empty") << "empty"
                           << "Stream read error";
    QTest::newRow("not a list file") << "foreign"
                                     << "Invalid property value";
    QTest::newRow("missing") << "missing"
                             << "Cannot open file ";
}

void TestImport::listFileRows()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    TMessageHook hook;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("backup.tvl"));
    TPageList pages;
    for (const char *name : {"one", "two", "three"}) {
        auto *page = new TWebPage;
        page->SetDescription(QString::fromLatin1(name));
        page->URL = QStringLiteral("http://%1/").arg(QLatin1String(name));
        pages.Add(page);
    }
    // The page "two" is saved unticked, and the rows read back must not contain it.
    TListTransfer transfer{file, false, {true, false, true}};
    QVERIFY(pages.SavePages(AskUser, &transfer));
    QByteArray data = ReadFileBytes(file);
    // The "later" case swaps the first eight bytes for a fixed header. The test expects
    // ReadListFileRows to report LaterFormat for it.
    if (kind == QLatin1String("later"))
        data = FromHex("02 05 02 07 02 02 02 02") + data.mid(8);
    else if (kind == QLatin1String("truncated"))
        data.chop(10);
    else if (kind == QLatin1String("empty"))
        data.clear();
    else if (kind == QLatin1String("foreign"))
        data = "<html>not a list</html>";
    if (kind == QLatin1String("missing"))
        QFile::remove(file);
    else
        Write(file, data);

    // Seeded with an "old" row, which a successful read replaces and a failed one keeps.
    TImportRows rows{{QStringLiteral("old"), QString(), true}};
    TListFileRead read;
    QCOMPARE(ReadListFileRows(file, rows, read), error.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(Pairs(rows), (Rows{{"one", "http://one/"}, {"three", "http://three/"}}));
        return;
    }
    QCOMPARE(rows.size(), 1);
    if (error == QLatin1String("later")) {
        QVERIFY(read.LaterFormat);
        // The message names the running version from VersionText() and the version the file
        // reports.
        QCOMPARE(LaterListFormatText(read),
                 QStringLiteral("The list of web pages you are trying to import was saved using "
                                "a later version of Tavrel:\nYou are running Tavrel ")
                         + VersionText()
                         + QStringLiteral(", the web page list was saved by Tavrel 5.7.2.\n\n"
                                          "Loading web pages saved in future versions is not "
                                          "supported - please upgrade."));
    } else {
        QVERIFY(!read.LaterFormat);
        // Other failures set read.Error, which must begin with the expected text.
        QVERIFY2(read.Error.startsWith(error), qPrintable(read.Error));
    }
}

namespace {
// An exported bookmarks file as the browsers write it: the links of the top folder, a toolbar
// folder with a folder inside, an empty folder, and a link after them.
const QByteArray ExportedBookmarks = QByteArrayLiteral(
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
        "<TITLE>Bookmarks</TITLE>\n"
        "<H1>Bookmarks Menu</H1>\n"
        "<DL><p>\n"
        "    <DT><A HREF=\"http://menu.example/\">Menu</A>\n"
        "    <DT><H3 ADD_DATE=\"1\" PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks Toolbar</H3>\n"
        "    <DL><p>\n"
        "        <DT><H3>News &amp; more</H3>\n"
        "        <DL><p>\n"
        "            <DT><A HREF=\"http://news.example/\">News</A>\n"
        "        </DL><p>\n"
        "        <DT><A HREF=\"http://bar.example/\">Bar</A>\n"
        "    </DL><p>\n"
        "    <DT><H3>Empty</H3>\n"
        "    <DL><p>\n"
        "    </DL><p>\n"
        "    <DT><A HREF=\"http://after.example/\">After</A>\n"
        "</DL>\n");

using Folders = QList<QPair<QString, QString>>; // name, folder path

// Pairs each row's name with its Folder path, so the folder tests can compare both at once.
Folders FoldersOf(const TImportRows &rows)
{
    Folders folders;
    for (const TImportRow &row : rows)
        folders.append({row.Name, row.Folder});
    return folders;
}

// A non-empty start text is what these tests call a page with a region. Duplicate checks treat it
// as different from the same address without one.
TWebPage *NewPage(const QString &name, const QString &url, const QString &start = {})
{
    auto *page = new TWebPage;
    page->SetDescription(name);
    page->URL = url;
    page->StartText = start;
    return page;
}

// Page descriptions in list order, for comparing the whole list after an import.
QStringList Names(const TPageList &pages)
{
    QStringList names;
    for (const TWebPage *page : pages.All())
        names << page->Description;
    return names;
}
} // namespace

void TestImport::folderPaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content"); // empty: the reader's fixture
    QTest::addColumn<Folders>("folders");
    // Links in the top folder have an empty path. Nested folders are joined with "/", "&amp;" in a
    // folder name is decoded, and the empty folder adds nothing.
    const Folders exported{{"Menu", ""},
                           {"News", "Bookmarks Toolbar/News & more"},
                           {"Bar", "Bookmarks Toolbar"},
                           {"After", ""}};
    QTest::newRow("bookmarks file") << "bookmarks file" << ExportedBookmarks << exported;
    // Written without line breaks after the document type line: the same folders.
    QByteArray oneLine = ExportedBookmarks;
    // Keeps the line break of the document type line, which the reader needs, and removes every
    // later one.
    const qsizetype firstBreak = oneLine.indexOf('\n') + 1;
    oneLine = oneLine.left(firstBreak) + oneLine.mid(firstBreak).replace('\n', "");
    QTest::newRow("bookmarks file on one line") << "bookmarks file" << oneLine << exported;
    // The content is empty because this kind builds its file with MakePlacesDatabase.
    QTest::newRow("firefox profile") << "firefox" << QByteArray()
                                     << Folders{{"First", "Bookmarks Menu"},
                                                {"Deep", "Bookmarks Menu/Sub"},
                                                {"Bar one", "Bookmarks Toolbar"},
                                                {"Place title", "Bookmarks Toolbar"}};
    QTest::newRow("chromium profile") << "chromium" << ChromiumBookmarksJson()
                                      << Folders{{"Chrome one", "Bookmarks bar"},
                                                 {"Chrome two", "Bookmarks bar/F"},
                                                 {"Chrome three", "Other bookmarks"}};
}

// Each bookmark carries its folder's path from every format the import reads.
void TestImport::folderPaths()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bookmarks"));
    // Only the database kind ignores `content`; the others write it as given.
    QVERIFY(kind == QLatin1String("firefox") ? MakePlacesDatabase(file) : Write(file, content));
    TImportRows rows;
    QString error;
    QVERIFY2(ReadAs(kind, file, rows, error), qPrintable(error));
    // Compares with the "folders" column of the current data row.
    QTEST(FoldersOf(rows), "folders");
}

// Folders nested without end in a hostile file: the path stops growing, the link is read.
void TestImport::deepFoldersAreBounded()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bookmarks.html"));
    // Without a bound, 50000 folders named "x" would give a path of 2 × 50000 − 1 = 99999
    // characters.
    const int depth = 50000;
    QByteArray data = Doctype + "<DL><p>\n";
    // All openings share one line, then the link, then all closings on the next line.
    data += QByteArray("<DT><H3>x</H3><DL><p>").repeated(depth) + "\n";
    data += "<DT><A HREF=\"http://deep.example/\">Deep</A>\n";
    data += QByteArray("</DL><p>").repeated(depth) + "\n";
    // The "Top" link follows the 50000 closings, so its folder path must be empty again.
    data += "<DT><A HREF=\"http://top.example/\">Top</A>\n</DL>\n";
    QVERIFY(Write(file, data));
    TImportRows rows;
    // The depth must not make the read fail.
    QCOMPARE(ReadBookmarksFile(file, rows), TBookmarksResult::Ok);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0].Folder.startsWith(QStringLiteral("x/x/x")));
    // The path still starts with the nested names but stays within MaxFolderPath.
    QVERIFY(rows[0].Folder.size() <= MaxFolderPath);
    QCOMPARE(rows[1].Folder, QString()); // every folder closed again
}

void TestImport::bookmarkDuplicatesAreSkipped_data()
{
    // With skipping, "a row" matches "a" (same address, neither has a region) and is skipped. "b
    // row" differs from "b" because "b" has a region, so it is added. "b again" then matches "b
    // row" and is skipped: 2 skipped. Without skipping, all four ticked rows are added.
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("skipped");
    // The list holds "a" and "b" (b with a region); the rows: a, b, b again, c, c unticked.
    QTest::newRow("skipping") << true << QStringList{"a", "b", "b row", "c row"} << 2;
    QTest::newRow("not skipping") << false
                                  << QStringList{"a", "b", "a row", "b row", "b again", "c row"}
                                  << 0;
}

void TestImport::bookmarkDuplicatesAreSkipped()
{
    QFETCH(bool, skip);
    QFETCH(QStringList, pages);
    QFETCH(int, skipped);
    TMessageHook hook;
    ResetPageListFileName();
    TestEnvironment().Reset();
    TPageList list;
    list.Add(NewPage("a", "http://a.example/"));
    list.Add(NewPage("b", "http://b.example/", "<h1>"));
    // The fourth field is the row's folder, which becomes the new page's tag.
    const TImportRows rows{{"a row", "http://a.example/", true, "Bookmarks Toolbar/News"},
                           {"b row", "http://b.example/", true, "Other Bookmarks"},
                           {"b again", "http://b.example/", true, ""},
                           {"c row", "http://c.example/", true, ""},
                           {"c unticked", "http://c.example/", false, ""}};
    TImportCounts counts;
    // Passing `skip` and `counts` turns on the duplicate check and collects the totals.
    QVERIFY(CreateImportedPages(list, rows, 60, AskUser, skip, &counts));
    QCOMPARE(Names(list), pages);
    // The list already held two pages, so the pages added are the total minus two.
    QCOMPARE(counts.Added, pages.size() - 2);
    QCOMPARE(counts.Skipped, skipped);
    // The folder became the page's tag.
    QCOMPARE(PageTags::Tags(*list.Items(2)),
             QStringList{skip ? QStringLiteral("Other Bookmarks")
                              : QStringLiteral("Bookmarks Toolbar/News")});
    // The last page comes from "c row", whose empty folder gives no tag.
    QCOMPARE(PageTags::Tags(*list.Items(list.Count() - 1)), QStringList());
}

void TestImport::listFileDuplicatesAreSkipped_data()
{
    // Append with skipping: "a2" matches "a" and "busy2" matches "busy". "c2" matches "c", which
    // came from the same file. So 2 added and 3 skipped. Overwrite with skipping: "a" is removed,
    // and "busy" stays because it is under check. "busy2" and "c2" are skipped and three pages are
    // added.
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("skipped");
    // The list holds "a" and "busy" (under check); the file: a2 (a's address), a-region (a's
    // address with a region), busy2 (busy's), c, c2 (c's).
    QTest::newRow("append, skipping")
            << false << true << QStringList{"a", "busy", "a-region", "c"} << 2 << 3;
    // Without skipping, all five pages from the file are appended after the two already in the
    // list.
    QTest::newRow("append, not skipping")
            << false << false << QStringList{"a", "busy", "a2", "a-region", "busy2", "c", "c2"} << 5
            << 0;
    // An overwrite compares with the page it kept and with the file's own records.
    QTest::newRow("overwrite, skipping")
            << true << true << QStringList{"busy", "a2", "a-region", "c"} << 3 << 2;
}

void TestImport::listFileDuplicatesAreSkipped()
{
    QFETCH(bool, overwrite);
    QFETCH(bool, skip);
    QFETCH(QStringList, pages);
    QFETCH(int, added);
    QFETCH(int, skipped);
    TMessageHook hook;
    ResetPageListFileName();
    TestEnvironment().Reset();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.tvl"));
    {
        TPageList saved;
        // The file holds one page at "a"'s address without a region and one with a region, one at
        // "busy"'s address, and two sharing a new address.
        saved.Add(NewPage("a2", "http://a.example/"));
        saved.Add(NewPage("a-region", "http://a.example/", "<h1>"));
        saved.Add(NewPage("busy2", "http://busy.example/"));
        saved.Add(NewPage("c", "http://c.example/"));
        saved.Add(NewPage("c2", "http://c.example/"));
        const TListTransfer transfer{file, false, {true, true, true, true, true}};
        QVERIFY(saved.SavePages(AskUser, &transfer));
    }
    TPageList list;
    list.Add(NewPage("a", "http://a.example/"));
    list.Add(NewPage("busy", "http://busy.example/"));
    // Marks "busy" as under check, so an overwrite keeps it.
    list.Items(1)->Checking = true;
    const TListTransfer transfer{file, overwrite, {true, true, true, true, true}};
    TImportCounts counts;
    // No forget callback is passed, as these pages have no recorded history.
    QVERIFY(ImportListFile(list, transfer, AskUser, {}, skip, &counts));
    QCOMPARE(Names(list), pages);
    QCOMPARE(counts.Added, added);
    QCOMPARE(counts.Skipped, skipped);
}

TAVREL_TEST_MAIN(TestImport, QCoreApplication)
#include "tst_import.moc"
