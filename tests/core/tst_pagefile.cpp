/*
 * Exercises the page-list file end to end with QtTest. It covers the tagged value stream that
 * TValueWriter and TValueReader write and read, the header-plus-records layout produced by
 * TPageList::SavePages and LoadPages, importing and exporting marked pages through TListTransfer,
 * and how saves fail, retry and replace the file. Each test runs in a fresh temporary folder: init
 * points the list file option at it and cleanup removes it, so tests share no files. TMessageHook
 * catches the messages the code under test would show, recording their text, icon and buttons and
 * handing back queued answers. This lets a test check both the bytes on disk and what the user
 * would have been told.
 */
#include "Session.h"
#include "cli/Arguments.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "model/ValueStream.h"
#include "platform/SettingsStore.h"
#include "support/MessageHook.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

// QtTest fixture whose private slots run as test functions, with init before and cleanup after
// each one. Every slot whose name ends in _data supplies the rows for the slot of the same name
// without that suffix. The two members hold the per-test temporary folder and the list file path
// inside it.
class TestPageFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void integerWidths_data();
    void integerWidths();
    void stringForms();
    void readerAccepts_data();
    void readerAccepts();
    void readerErrors_data();
    void readerErrors();

    void emptyList();
    void fullRecord();
    void otherTagsInRecord();
    void formatZero();
    void longDescription();
    void laterFormat_data();
    void laterFormat();
    void damagedFile_data();
    void damagedFile();
    void missingFile();

    void importMarks();
    void importCountMismatch();
    void importOverwrite();
    void exportMarks_data();
    void exportMarks();

    void failedSave_data();
    void failedSave();
    void retryAfterFailure();
    void failedSaveInsideATickIsReported();
    void saveReplacesAtomically();
    void staleTemporaryFilesGoAtStart();

private:
    // Recreated by init for every test and destroyed by cleanup, which deletes the folder and
    // whatever the test left in it; the unique_ptr lets cleanup end its life per test rather than
    // at fixture destruction.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of WebPages.dat inside m_dir. init sets it as the list file option, so SavePages and
    // LoadPages calls without a transfer read and write here.
    QString m_file;
};

namespace {
// The header the current release writes, as the trailing comment gives it; tests that build a
// header by hand append a page count after it.
const char *const HeaderHex = "02 01 02 00 02 0C 02 01"; // 1.0.12, format 1

// Builds a header with a chosen page count and format. The six version bytes are fixed, then the
// format and count go through TValueWriter, so each takes its smallest integer form. Header(2) is
// the eight bytes of HeaderHex followed by 02 02; a count over 127 would grow to the 03 form.
QByteArray Header(int count, int format = 1)
{
    QByteArray bytes = FromHex("02 01 02 00 02 0C");
    TValueWriter writer(bytes);
    writer.WriteInteger(format);
    writer.WriteInteger(count);
    return bytes;
}

// Serializes one page the way TWebPage::WriteTo does, with the same description and URL that
// AddPage gives and every other field at its default. So Header plus Records must match what
// SavePages writes for a list built with AddPage.
QByteArray Record(const QString &description)
{
    TWebPage page;
    page.SetDescription(description);
    page.URL = QStringLiteral("http://example.org/") + description;
    QByteArray bytes;
    TValueWriter writer(bytes);
    page.WriteTo(writer);
    return bytes;
}

// Creates a page with a description and a matching example.org URL and hands it to the list, which
// deletes it. Callers use the raw pointer only while the list holds the page, or wrap it in
// QPointer to see when the list has deleted it.
TWebPage *AddPage(TPageList &list, const QString &description)
{
    auto *page = new TWebPage; // the list owns it
    page->SetDescription(description);
    page->URL = QStringLiteral("http://example.org/") + description;
    list.Add(page);
    return page;
}

// Reduces a list to its descriptions in list order, the form most tests compare against to see
// which pages a load kept or added.
QStringList Descriptions(const TPageList &list)
{
    QStringList names;
    for (const TWebPage *page : list.All())
        names << page->Description;
    return names;
}

// Rebuilds the full text of the save failure question. The first line differs between saving and
// exporting, then come the target path, the system's reason on its own line and the closing
// question. failedSaveInsideATickIsReported chops off the question to get the Ok-only form.
QString SaveFailureText(const QString &fileName, const QString &reason, bool exporting = false)
{
    return (exporting ? QStringLiteral("Tavrel was unable to export the list of web pages.\n\n")
                      : QStringLiteral("Tavrel was unable to save the list of web pages.\n\n"))
            + QStringLiteral("Check that you have write permissions to:\n") + fileName
            + QLatin1Char('\n') + reason + QStringLiteral("\n\nRetry?");
}

// Lists every entry in a folder, hidden ones included, so a temporary file left by a save would
// show up even if its name started with a dot.
QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}
} // namespace

// QtTest calls this before each test function, so each test gets an empty folder and a list file
// option pointing into it; a failed QVERIFY here fails the test before it runs.
void TestPageFile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("WebPages.dat"));
    SetPagesFileOption(m_file);
}

// Runs after each test, passing or failing. The list file name is reset before the folder goes, so
// no later test keeps a path into a deleted folder.
void TestPageFile::cleanup()
{
    ResetPageListFileName();
    m_dir.reset();
}

// --- The value stream ------------------------------------------------------------------

void TestPageFile::integerWidths_data()
{
    // Each row pairs a value with the bytes the writer must produce. A tag of 02, 03 or 04 selects
    // one, two or four little-endian bytes, and the smallest form that holds the value is used.
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << 0 << FromHex("02 00");
    QTest::newRow("-1") << -1 << FromHex("02 FF");
    QTest::newRow("-128") << -128 << FromHex("02 80");
    QTest::newRow("127") << 127 << FromHex("02 7F");
    // -129 is one below the one-byte range, so it needs the 03 form. As 16 bits it is FF7F,
    // written low byte first as 7F FF.
    QTest::newRow("-129") << -129 << FromHex("03 7F FF");
    QTest::newRow("128") << 128 << FromHex("03 80 00");
    QTest::newRow("-32768") << -32768 << FromHex("03 00 80");
    QTest::newRow("32767") << 32767 << FromHex("03 FF 7F");
    QTest::newRow("-32769") << -32769 << FromHex("04 FF 7F FF FF");
    QTest::newRow("32768") << 32768 << FromHex("04 00 80 00 00");
    QTest::newRow("min") << int(0x80000000) << FromHex("04 00 00 00 80");
    QTest::newRow("max") << 0x7FFFFFFF << FromHex("04 FF FF FF 7F");
    // A checksum is unsigned in the page but goes through WriteInteger as an int, so FFFFFF80
    // becomes -128 and fits the one-byte form.
    QTest::newRow("checksum FFFFFF80") << int(0xFFFFFF80u) << FromHex("02 80");
}

void TestPageFile::integerWidths()
{
    QFETCH(int, value);
    QFETCH(QByteArray, bytes);
    QByteArray written;
    TValueWriter writer(written);
    writer.WriteInteger(value);
    // Comparing hex text rather than raw arrays makes a failure print readable bytes.
    QCOMPARE(written.toHex(' '), bytes.toHex(' '));

    // Reading the same bytes back must give the value, raise no error and consume every byte, so a
    // writer and reader that disagree on widths fail here.
    TValueReader reader(bytes);
    QCOMPARE(reader.ReadInteger(), value);
    QVERIFY(reader.Ok());
    QCOMPARE(reader.Remaining(), qsizetype(0));
}

// Strings of up to 255 bytes take tag 06 and a one-byte length; longer ones take tag 0C and a
// four-byte little-endian length, so 256 becomes 0C 00 01 00 00. Booleans are the single bytes 09
// and 08. WriteText stores UTF-8, so the four characters of the sample take five bytes.
void TestPageFile::stringForms()
{
    QByteArray written;
    TValueWriter writer(written);
    writer.WriteString(QByteArray());
    writer.WriteString(QByteArray(255, 'a'));
    writer.WriteString(QByteArray(256, 'b'));
    writer.WriteBoolean(true);
    writer.WriteBoolean(false);
    writer.WriteText(QStringLiteral("Caf\u00e9"));
    QCOMPARE(written.toHex(' '),
             (FromHex("06 00 06 FF") + QByteArray(255, 'a') + FromHex("0C 00 01 00 00")
              + QByteArray(256, 'b') + FromHex("09 08 06 05 43 61 66 C3 A9"))
                     .toHex(' '));

    // Reads the values back in the order written. The stream carries tags but no names, so the
    // reader must ask for the same kinds in the same sequence.
    TValueReader reader(written);
    QCOMPARE(reader.ReadString(), QByteArray());
    QCOMPARE(reader.ReadString(), QByteArray(255, 'a'));
    QCOMPARE(reader.ReadString(), QByteArray(256, 'b'));
    QCOMPARE(reader.ReadBoolean(), true);
    QCOMPARE(reader.ReadBoolean(), false);
    QCOMPARE(reader.ReadText(), QStringLiteral("Caf\u00e9"));
    QVERIFY(reader.Ok());
    QCOMPARE(reader.Remaining(), qsizetype(0));
}

// Rows the reader must accept although the writer never produces them: wider integer forms than
// needed, boolean bytes other than 08 and 09, text in the 0C form, and text that is not valid
// UTF-8.
void TestPageFile::readerAccepts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<char>("kind"); // i: integer, b: boolean, t: text
    QTest::addColumn<QVariant>("value");
    QTest::newRow("04 for 5") << FromHex("04 05 00 00 00") << 'i' << QVariant(5);
    QTest::newRow("03 for 5") << FromHex("03 05 00") << 'i' << QVariant(5);
    // The 03 form is sign-extended: FE FF is the 16-bit value FFFE, which reads as -2.
    QTest::newRow("03 sign-extended") << FromHex("03 FE FF") << 'i' << QVariant(-2);
    QTest::newRow("02 sign-extended") << FromHex("02 80") << 'i' << QVariant(-128);
    QTest::newRow("04 for -128") << FromHex("04 80 FF FF FF") << 'i' << QVariant(-128);
    QTest::newRow("boolean 09") << FromHex("09") << 'b' << QVariant(true);
    QTest::newRow("boolean 08") << FromHex("08") << 'b' << QVariant(false);
    QTest::newRow("boolean 00") << FromHex("00") << 'b' << QVariant(false);
    // Only 09 reads as true; 00, 01 and 08 all give false.
    QTest::newRow("boolean 01") << FromHex("01") << 'b' << QVariant(false);
    QTest::newRow("0C short string") << FromHex("0C 02 00 00 00 68 69") << 't' << QVariant("hi");
    QTest::newRow("0C empty") << FromHex("0C 00 00 00 00") << 't' << QVariant(QString());
    QTest::newRow("UTF-8") << FromHex("06 05 43 61 66 C3 A9") << 't'
                           << QVariant(QStringLiteral("Caf\u00e9"));
    // E9 on its own is not valid UTF-8, so the reader takes these bytes as Latin-1 and gets the
    // same text as the UTF-8 row above.
    QTest::newRow("Latin-1") << FromHex("06 04 43 61 66 E9") << 't'
                             << QVariant(QStringLiteral("Caf\u00e9"));
}

// The kind column chooses which read to make, since one table mixes integers, booleans and text.
void TestPageFile::readerAccepts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, kind);
    QFETCH(QVariant, value);
    TValueReader reader(bytes);
    if (kind == 'i')
        QCOMPARE(reader.ReadInteger(), value.toInt());
    else if (kind == 'b')
        QCOMPARE(reader.ReadBoolean(), value.toBool());
    else
        QCOMPARE(reader.ReadText(), value.toString());
    QVERIFY(reader.Ok());
    QCOMPARE(reader.Remaining(), qsizetype(0));
}

// Each row gives bytes that must fail and the error text expected. A wrong or unknown tag gives
// Invalid property value; running out of bytes gives Stream read error.
void TestPageFile::readerErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<char>("kind");
    QTest::addColumn<QString>("error");
    const QString invalid = QStringLiteral("Invalid property value");
    const QString readError = QStringLiteral("Stream read error");
    QTest::newRow("tag 07 for an integer") << FromHex("07 02 07") << 'i' << invalid;
    QTest::newRow("string tag for an integer") << FromHex("06 00") << 'i' << invalid;
    QTest::newRow("integer tag for a string") << FromHex("02 00") << 't' << invalid;
    QTest::newRow("boolean tag for a string") << FromHex("09") << 't' << invalid;
    QTest::newRow("nothing left") << QByteArray() << 'i' << readError;
    QTest::newRow("no boolean left") << QByteArray() << 'b' << readError;
    QTest::newRow("integer cut") << FromHex("04 05 00") << 'i' << readError;
    QTest::newRow("length cut") << FromHex("0C 05 00") << 't' << readError;
    QTest::newRow("short string beyond") << FromHex("06 05 41 42") << 't' << readError;
    QTest::newRow("long string beyond") << FromHex("0C FF FF FF 7F 41") << 't' << readError;
    // A four-byte length with every bit set lies far beyond the single byte that follows, and must
    // end in the same read error as the 7F FF FF FF row.
    QTest::newRow("long string 4 GB") << FromHex("0C FF FF FF FF 41") << 't' << readError;
}

void TestPageFile::readerErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, kind);
    QFETCH(QString, error);
    TValueReader reader(bytes);
    // A failed read returns the default for its kind; text rows call ReadString, which must fail
    // the same way and give an empty array.
    if (kind == 'i')
        QCOMPARE(reader.ReadInteger(), 0);
    else if (kind == 'b')
        QCOMPARE(reader.ReadBoolean(), false);
    else
        QCOMPARE(reader.ReadString(), QByteArray());
    QCOMPARE(reader.ErrorText(), error);
    // After the first failure every read gives its default and the first error stays.
    QCOMPARE(reader.ReadInteger(), 0);
    QCOMPARE(reader.ReadString(), QByteArray());
    QCOMPARE(reader.ReadInteger(), 0);
    QCOMPARE(reader.ErrorText(), error);
}

// --- Reading and writing the list -------------------------------------------------------

void TestPageFile::emptyList()
{
    // Saving an empty list must still write the whole header and a count, and loading it back must
    // succeed, emit PagesLoaded once and show no message.
    TMessageHook hook;
    TPageList list;
    // A default-constructed list owns its pages, which is what lets AddPage hand over newly
    // allocated pages.
    QVERIFY(list.OwnsPages);
    QVERIFY(list.SavePages());
    // The ten bytes are HeaderHex followed by 02 00, a page count of zero.
    QCOMPARE(ReadFileBytes(m_file).toHex(' '), FromHex("02 01 02 00 02 0C 02 01 02 00").toHex(' '));

    TPageList loaded;
    QSignalSpy spy(&loaded, &TPageList::PagesLoaded);
    QVERIFY(loaded.LoadPages(AskUser));
    QCOMPARE(loaded.Count(), 0);
    // PagesLoaded is emitted even when the file held no pages.
    QCOMPARE(spy.count(), 1);
    QVERIFY(hook.Messages().isEmpty());
}

void TestPageFile::fullRecord()
{
    // Expected bytes for one page with every field set, in the order WriteTo writes them. Fields
    // without a trailing comment are strings whose values are set below. Each integer takes its
    // smallest form, so Interval 1440, which is 05A0, becomes 03 A0 05. The tail holds the five
    // reserved texts, then the five reserved numbers, then the five reserved flags.
    const QByteArray expected = FromHex(HeaderHex)
            + FromHex("02 01" // one page
                      "06 03 3C 62 3E" // StartText
                      "06 04 3C 2F 62 3E" // StopText
                      "02 80" // Checksum FFFFFF80
                      "06 05 43 61 66 C3 A9" // Description
                      "09" // Disabled
                      "06 08 54 69 6D 65 2D 6F 75 74"
                      "03 A0 05" // Interval 1440
                      "04 00 F1 53 65" // LastCheck
                      "06 01 58" // LastModified
                      "08" // NoChecksum
                      "08" // PopupPending: never stored
                      "09" // IsNew
                      "06 0B 68 74 74 70 3A 2F 2F 61 2E 62 2F"
                      "09" // ReservedFlag1
                      "06 0A 68 74 74 70 73 3A 2F 2F 63 2F"
                      "09" // UseAltURL
                      "06 03 FF 00 41" // ReservedText
                      "03 7F FF" // ReservedNumber -129
                      "09" // ReservedFlag2
                      "06 00 06 01 61 06 02 C3 28 06 00 06 01 7A"
                      "02 80 02 7F 03 80 00 04 FF 7F FF FF"
                      "04 00 80 00 00"
                      "09 08 09 08 09");
    TPageList list;
    TWebPage *page = AddPage(list, QStringLiteral("Caf\u00e9"));
    page->StartText = QStringLiteral("<b>");
    page->StopText = QStringLiteral("</b>");
    page->Checksum = 0xFFFFFF80u;
    page->Disabled = true;
    page->ErrorText = QStringLiteral("Time-out");
    page->Interval = 1440;
    page->LastCheck = 1700000000;
    page->LastModified = QStringLiteral("X");
    page->NoChecksum = false;
    // Set to true on purpose: the expected bytes hold 08 for it and the loaded page reads false,
    // so this flag never reaches the file.
    page->PopupPending = true;
    page->IsNew = true;
    page->URL = QStringLiteral("http://a.b/");
    page->ReservedFlag1 = true;
    page->AltURL = QStringLiteral("https://c/");
    page->UseAltURL = true;
    // Reserved text is a byte array, not decoded text, so bytes that are not valid UTF-8 go out
    // and come back unchanged; the same holds for C3 28 among ReservedTexts.
    page->ReservedText = FromHex("FF 00 41");
    page->ReservedNumber = -129;
    page->ReservedFlag2 = true;
    page->ReservedTexts = {QByteArray(), "a", FromHex("C3 28"), QByteArray(), "z"};
    page->ReservedNumbers = {-128, 127, 128, -32769, 32768};
    page->ReservedFlags = {true, false, true, false, true};

    TMessageHook hook;
    QVERIFY(list.SavePages());
    QCOMPARE(ReadFileBytes(m_file).toHex(' '), expected.toHex(' '));

    TPageList loaded;
    QVERIFY(loaded.LoadPages(AskUser));
    QCOMPARE(loaded.Count(), 1);
    const TWebPage *back = loaded.Items(0);
    QVERIFY(!back->parent());
    QCOMPARE(back->StartText, page->StartText);
    QCOMPARE(back->StopText, page->StopText);
    QCOMPARE(back->Checksum, 0xFFFFFF80u);
    QCOMPARE(back->Description, QStringLiteral("Caf\u00e9"));
    QCOMPARE(back->Disabled, true);
    QCOMPARE(back->ErrorText, page->ErrorText);
    QCOMPARE(back->Interval, 1440);
    QCOMPARE(back->LastCheck, 1700000000);
    QCOMPARE(back->LastModified, page->LastModified);
    QCOMPARE(back->NoChecksum, false);
    QCOMPARE(back->PopupPending, false);
    QCOMPARE(back->IsNew, true);
    QCOMPARE(back->URL, page->URL);
    QCOMPARE(back->ReservedFlag1, true);
    QCOMPARE(back->AltURL, page->AltURL);
    QCOMPARE(back->UseAltURL, true);
    QCOMPARE(back->ReservedText, page->ReservedText);
    QCOMPARE(back->ReservedNumber, -129);
    QCOMPARE(back->ReservedFlag2, true);
    QVERIFY(back->ReservedTexts == page->ReservedTexts);
    QVERIFY(back->ReservedNumbers == page->ReservedNumbers);
    QVERIFY(back->ReservedFlags == page->ReservedFlags);
    QVERIFY(hook.Messages().isEmpty());

    // Written again, the list gives the same bytes.
    QVERIFY(loaded.SavePages());
    QCOMPARE(ReadFileBytes(m_file).toHex(' '), expected.toHex(' '));
}

void TestPageFile::otherTagsInRecord()
{
    // Files of other writers: wider integer forms, 0x0C strings, boolean bytes other than
    // 08 and 09.
    QVERIFY(WriteFileBytes(m_file,
                           FromHex(HeaderHex)
                                   + FromHex("02 01"
                                             "0C 01 00 00 00 61" // StartText "a"
                                             "06 00" // StopText
                                             "04 05 00 00 00" // Checksum 5
                                             "0C 02 00 00 00 68 69" // Description "hi"
                                             "00" // Disabled: any byte but 09 is false
                                             "06 00" // ErrorText
                                             "04 05 00 00 00" // Interval 5
                                             "03 FE FF" // LastCheck -2
                                             "06 00" // LastModified
                                             "00" // NoChecksum
                                             "09" // PopupPending is read as it stands
                                             "FF" // IsNew
                                             "0C 03 00 00 00 75 72 6C" // URL
                                             "01 06 00 09 06 00 04 07 00 00 00 09" // 14-19
                                             "06 00 06 00 06 00 06 00 06 00" // 20-24
                                             "02 01 03 02 00 04 03 00 00 00 02 04 02 05" // 25-29
                                             "09 00 09 00 09"))); // 30-34
    // The file uses only forms a foreign writer might choose, and the load must take them all
    // without a single message.
    TMessageHook hook;
    TPageList list;
    QVERIFY(list.LoadPages(AskUser));
    QCOMPARE(list.Count(), 1);
    const TWebPage *page = list.Items(0);
    QCOMPARE(page->StartText, QStringLiteral("a"));
    QCOMPARE(page->Checksum, 5u);
    QCOMPARE(page->Description, QStringLiteral("hi"));
    QCOMPARE(page->Disabled, false);
    QCOMPARE(page->Interval, 5);
    QCOMPARE(page->LastCheck, -2);
    QCOMPARE(page->NoChecksum, false);
    QCOMPARE(page->PopupPending, true);
    QCOMPARE(page->IsNew, false);
    QCOMPARE(page->URL, QStringLiteral("url"));
    QCOMPARE(page->ReservedFlag1, false);
    QCOMPARE(page->UseAltURL, true);
    // ReservedNumber comes from the 04 07 00 00 00 in the 14-19 row, a four-byte form for 7.
    QCOMPARE(page->ReservedNumber, 7);
    // The five reserved numbers use the 02, 03, 04, 02 and 02 forms, and all must read as 1 to 5.
    QVERIFY(page->ReservedNumbers == (std::array<qint32, 5>{1, 2, 3, 4, 5}));
    QVERIFY(page->ReservedFlags == (std::array<bool, 5>{true, false, true, false, true}));
    QVERIFY(hook.Messages().isEmpty());
}

void TestPageFile::formatZero()
{
    // Version 1.0.4, format 0: records end after the address.
    QVERIFY(WriteFileBytes(
            m_file,
            FromHex("02 01 02 00 02 04 02 00 02 02"
                    "06 00 06 00 02 11 06 03 4F 6E 65 08 06 00 03 A0 05 02 00 06 00 09 08 08"
                    "06 03 75 72 6C"
                    "06 00 06 00 02 22 06 04 43 61 66 E9 09 06 00 02 3C 02 00 06 00 08 08 09"
                    "06 04 75 72 6C 32")));
    // The header gives format 0 and a count of 2. Each record stops after its URL, so the two
    // records follow the count directly, and every field after the URL keeps its default.
    TMessageHook hook;
    TPageList list;
    QVERIFY(list.LoadPages(AskUser));
    QVERIFY(hook.Messages().isEmpty());
    // The second description is in the same Latin-1 form as the readerAccepts row and must load as
    // the same text.
    QCOMPARE(Descriptions(list), (QStringList{"One", QStringLiteral("Caf\u00e9")}));
    const TWebPage *one = list.Items(0);
    QCOMPARE(one->Checksum, 0x11u);
    QCOMPARE(one->Interval, 1440);
    QCOMPARE(one->NoChecksum, true);
    QCOMPARE(one->URL, QStringLiteral("url"));
    const TWebPage *two = list.Items(1);
    QCOMPARE(two->Checksum, 0x22u);
    QCOMPARE(two->Disabled, true);
    QCOMPARE(two->Interval, 60);
    QCOMPARE(two->IsNew, true);
    QCOMPARE(two->URL, QStringLiteral("url2"));
    for (const TWebPage *page : list.All()) {
        QCOMPARE(page->AltURL, QString());
        QCOMPARE(page->UseAltURL, false);
        QCOMPARE(page->ReservedFlag1, false);
        QCOMPARE(page->ReservedText, QByteArray());
        QCOMPARE(page->ReservedNumber, 0);
    }
}

// A 300-character description is assigned to the field directly, bypassing SetDescription. The
// save writes it in full, and loading cuts it to its first 80 characters.
void TestPageFile::longDescription()
{
    QString description;
    for (int i = 0; i < 30; ++i)
        description += QStringLiteral("0123456789");
    TPageList list;
    TWebPage *page = AddPage(list, {});
    page->Description = description; // as an earlier release might have stored it
    QVERIFY(list.SavePages());
    const QByteArray bytes = ReadFileBytes(m_file);
    // The record starts after the ten-byte header with count 1, and the three fields before the
    // description take two bytes each, so its tag sits at offset 16. 300 is 012C, written as 0C 2C
    // 01 00 00.
    QCOMPARE(bytes.mid(10 + 6, 5).toHex(' '), FromHex("0C 2C 01 00 00").toHex(' '));
    QCOMPARE(bytes.mid(10 + 6 + 5, 300), description.toLatin1());

    TPageList loaded;
    QVERIFY(loaded.LoadPages(AskUser));
    QCOMPARE(loaded.Count(), 1);
    QCOMPARE(loaded.Items(0)->Description, description.left(80));
}

// The user's answer to the question; Yes must also request the restore help.
void TestPageFile::laterFormat_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes: help") << true;
    QTest::newRow("No") << false;
}

void TestPageFile::laterFormat()
{
    QFETCH(bool, yes);
    // The header names version 1.1.3 and format 2, later than this release reads, with a count of
    // 1. The three bytes after it must never matter.
    const QByteArray later = FromHex("02 01 02 01 02 03 02 02 02 01 FF FE FD");
    QVERIFY(WriteFileBytes(m_file, later));

    TMessageHook hook;
    hook.Answer(yes ? MsgResult::Yes : MsgResult::No);
    TPageList list;
    QSignalSpy help(&list, &TPageList::RestoreHelpRequested);
    // The load still returns true and leaves the list empty. Only the flag, the message and the
    // help signal tell the caller what happened.
    QVERIFY(list.LoadPages(AskUser));
    QCOMPARE(list.Count(), 0);
    QVERIFY(list.LaterVersionFound);
    QCOMPARE(help.count(), yes ? 1 : 0);
    QCOMPARE(hook.Messages().size(), 1);
    const TMessage &message = hook.Messages().at(0);
    QCOMPARE(message.Text,
             QStringLiteral("Your list of web pages was saved using a later version of Tavrel.\n"
                            "You are running Tavrel 1.0.12, the web page list was saved by "
                            "Tavrel 1.1.3.\n"
                            "Loading web pages saved in later versions is not supported.\n\n"
                            "From version 1.0.5, Tavrel automatically stores version-dependant "
                            "backups of your web pages.\n"
                            "Automatic backups are stored in the following directory: (make a "
                            "note of this)\n")
                     + BackupFolder()
                     + QStringLiteral("\n\nDo you wish to read the help regarding restoring "
                                      "backups?"));
    QCOMPARE(message.Icon, MsgIcon::Error);
    QCOMPARE(message.Buttons, MsgButtons::YesNo);
    QCOMPARE(message.Title, MessageTitle());

    // Nothing is written on the way out: the newer file stays as it is.
    AddPage(list, QStringLiteral("added"));
    // While LaterVersionFound is set, SavePages reports success without writing, and it shows no
    // further message.
    QVERIFY(list.SavePages());
    QCOMPARE(ReadFileBytes(m_file), later);
    QCOMPARE(hook.Messages().size(), 1);

    // A later load of a file this release can read clears the flag again.
    QVERIFY(WriteFileBytes(m_file, Header(0)));
    TPageList other;
    other.LaterVersionFound = true;
    QVERIFY(other.LoadPages(AskUser));
    QVERIFY(!other.LaterVersionFound);
}

// Each row holds a damaged file, the error its message must start with, and the descriptions of
// the pages read before the damage, which the load keeps.
void TestPageFile::damagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("kept");
    const QString readError = QStringLiteral("Stream read error");
    const QString invalid = QStringLiteral("Invalid property value");
    const QByteArray a = Record(QStringLiteral("A"));
    const QByteArray b = Record(QStringLiteral("B"));
    const QByteArray filler = Record(QStringLiteral("filler"));
    const QStringList none;
    const QStringList onlyA{"A"};

    QTest::newRow("empty file") << QByteArray() << readError << none;
    QTest::newRow("header cut") << FromHex("02 01 02 00 02") << readError << none;
    QTest::newRow("bad tag in header")
            << FromHex("05 01 02 00 02 0C 02 01 02 00") << invalid << none;
    QTest::newRow("count missing") << FromHex(HeaderHex) << readError << none;
    QTest::newRow("truncated mid-record")
            << Header(2) + a + b.left(b.size() - 3) << readError << onlyA;
    QTest::newRow("more pages announced than stored")
            << Header(3) + a + b + filler.left(20) << readError << QStringList{"A", "B"};
    QTest::newRow("unknown tag") << Header(2) + a + FromHex("06 00 06 00 07 00") + filler << invalid
                                 << onlyA;
    QTest::newRow("string for an integer")
            << Header(2) + a + FromHex("06 00 06 00 06 00") + filler << invalid << onlyA;
    QTest::newRow("integer for a string")
            << Header(2) + a + FromHex("06 00 02 00") + filler << invalid << onlyA;
    QTest::newRow("string length beyond the file")
            << Header(2) + a + FromHex("06 00 06 00 02 00 0C FF FF FF 7F") + filler << readError
            << onlyA;
    QTest::newRow("short string beyond the file") << Header(2) + a + b.left(b.size() - 34)
                    + FromHex("09 06 FF 41 42") + QByteArray(30, '\x08')
                                                  << readError << onlyA;
    // The count is far beyond what the file holds, and even A, which is whole, is not kept.
    QTest::newRow("page count beyond the file")
            << FromHex(HeaderHex) + FromHex("04 FF FF FF 7F") + a << readError << none;
    // Format 0 is held to the same rule: 02 10 announces sixteen pages, but only the first 130
    // bytes of a record follow.
    QTest::newRow("page count beyond, format 0")
            << FromHex("02 01 02 00 02 04 02 00 02 10") + a.left(13 * 10) << readError << none;
    // A count made smaller would drop the pages after it without a word.
    QTest::newRow("fewer pages announced than stored") << Header(1) + a + b << readError << onlyA;
    // 02 F6 is -10; a negative count also keeps no pages.
    QTest::newRow("negative page count")
            << FromHex(HeaderHex) + FromHex("02 F6") + a + b << readError << none;
    // A single stray byte after the last announced page also counts as damage, though every page
    // was read.
    QTest::newRow("bytes after the last page")
            << Header(1) + a + FromHex("08") << readError << onlyA;
}

// Each row also checks how the damaged file is kept. The copy takes the first free name in the
// .damaged, .damaged.2 series, here .damaged.3, and holds the bytes exactly as they were.
void TestPageFile::damagedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, kept);
    QVERIFY(WriteFileBytes(m_file, bytes));

    // Two earlier damaged copies are there already: neither is touched.
    QVERIFY(WriteFileBytes(m_file + QStringLiteral(".damaged"), "first"));
    QVERIFY(WriteFileBytes(m_file + QStringLiteral(".damaged.2"), "second"));

    TMessageHook hook;
    TPageList list;
    QSignalSpy loadedSpy(&list, &TPageList::PagesLoaded);
    // A damaged load returns false and does not emit PagesLoaded, but keeps the pages it could
    // read.
    QVERIFY(!list.LoadPages(AskUser));
    const QString copy = m_file + QStringLiteral(".damaged.3");
    QCOMPARE(hook.Texts(),
             QStringList{error + QStringLiteral("\n\nThe list file as it was is kept as:\n")
                         + copy});
    QCOMPARE(hook.Messages().at(0).Icon, MsgIcon::Error);
    QCOMPARE(Descriptions(list), kept);
    QCOMPARE(loadedSpy.count(), 0);
    QVERIFY(!list.LaterVersionFound);
    QCOMPARE(ReadFileBytes(copy), bytes);
    QCOMPARE(ReadFileBytes(m_file + QStringLiteral(".damaged")), QByteArray("first"));
    QCOMPARE(ReadFileBytes(m_file + QStringLiteral(".damaged.2")), QByteArray("second"));

    // The save replaces the damaged file with what could be read; the copy stays.
    QVERIFY(list.SavePages());
    QCOMPARE(ReadFileBytes(copy), bytes);
}

// A missing list file is a normal first start: the load succeeds with no pages and no message, and
// does not create the file.
void TestPageFile::missingFile()
{
    TMessageHook hook;
    TPageList list;
    QVERIFY(list.LoadPages(AskUser));
    QCOMPARE(list.Count(), 0);

    TListTransfer import;
    import.FileName = m_dir->filePath(QStringLiteral("none.tvl"));
    // A missing import file makes the load fail, but silently, unlike the folder case below.
    QVERIFY(!list.LoadPages(AskUser, &import));
    QCOMPARE(list.Count(), 0);
    QVERIFY(hook.Messages().isEmpty());
    QVERIFY(!QFile::exists(m_file));

    // A file that exists but cannot be read.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("folder.tvl"))));
    import.FileName = m_dir->filePath(QStringLiteral("folder.tvl"));
    QVERIFY(!list.LoadPages(AskUser, &import));
    // Opening a folder as a file gives the only message in this test, naming the path.
    QCOMPARE(hook.Texts(), QStringList{QStringLiteral("Cannot open file ") + import.FileName});
}

// --- Import and export ----------------------------------------------------------------

void TestPageFile::importMarks()
{
    // The three pages go to a separate file used as an import source, not to the list file.
    const QString file = m_dir->filePath(QStringLiteral("list.tvl"));
    QVERIFY(WriteFileBytes(file,
                           Header(3) + Record(QStringLiteral("A")) + Record(QStringLiteral("B"))
                                   + Record(QStringLiteral("C"))));
    TMessageHook hook;
    TPageList list;
    AddPage(list, QStringLiteral("X"));
    QSignalSpy loadedSpy(&list, &TPageList::PagesLoaded);
    // With the second value false, the ticked pages are added after the existing ones. Marks match
    // the file's pages by position, so B is skipped.
    TListTransfer import{file, false, {true, false, true}};
    QVERIFY(list.LoadPages(AskUser, &import));
    QCOMPARE(Descriptions(list), (QStringList{"X", "A", "C"}));
    QCOMPARE(list.Items(2)->URL, QStringLiteral("http://example.org/C"));
    QCOMPARE(loadedSpy.count(), 1);
    QVERIFY(hook.Messages().isEmpty());
}

// Marks must match the file's page count exactly. One mark or three for two pages is an error, and
// the existing list stays as it was.
void TestPageFile::importCountMismatch()
{
    const QString file = m_dir->filePath(QStringLiteral("list.tvl"));
    QVERIFY(WriteFileBytes(file, Header(2) + Record(QStringLiteral("A")) + Record("B")));
    for (const QList<bool> &marks : {QList<bool>{true}, QList<bool>{true, true, true}}) {
        TMessageHook hook;
        TPageList list;
        AddPage(list, QStringLiteral("X"));
        TListTransfer import{file, true, marks};
        QVERIFY(!list.LoadPages(AskUser, &import));
        QCOMPARE(hook.Texts(), QStringList{"There was an error importing the web pages."});
        QCOMPARE(hook.Messages().at(0).Icon, MsgIcon::Error);
        QCOMPARE(Descriptions(list), QStringList{"X"}); // nothing replaced
    }
}

// With the second value true, the import replaces the list, except pages marked Checking. Those
// stay ahead of the imported pages and are named in a warning.
void TestPageFile::importOverwrite()
{
    const QString file = m_dir->filePath(QStringLiteral("list.tvl"));
    QVERIFY(WriteFileBytes(file, Header(2) + Record(QStringLiteral("A")) + Record("B")));
    TMessageHook hook;
    TPageList list;
    QPointer<TWebPage> p1 = AddPage(list, QStringLiteral("P1"));
    AddPage(list, QStringLiteral("P2"))->Checking = true;
    QPointer<TWebPage> p3 = AddPage(list, QStringLiteral("P3"));
    AddPage(list, QStringLiteral("P4"))->Checking = true;
    TListTransfer import{file, true, {true, true}};
    QVERIFY(list.LoadPages(AskUser, &import));
    QCOMPARE(Descriptions(list), (QStringList{"P2", "P4", "A", "B"}));
    // The QPointers become null because the list deletes the pages it replaces.
    QVERIFY(p1.isNull());
    QVERIFY(p3.isNull());
    // The pages that were kept are listed in reverse order, one per line.
    QCOMPARE(hook.Texts(),
             QStringList{QStringLiteral("The following pages were not overwritten as they were "
                                        "in the process of being checked:\n\nP4\nP2\n")});
    QCOMPARE(hook.Messages().at(0).Icon, MsgIcon::Warning);

    // With no page under check the list is replaced without a word.
    hook.Clear();
    for (TWebPage *page : list.All())
        page->Checking = false;
    QVERIFY(list.LoadPages(AskUser, &import));
    QCOMPARE(Descriptions(list), (QStringList{"A", "B"}));
    QVERIFY(hook.Messages().isEmpty());
}

// Export writes the ticked pages by position: a missing mark counts as not ticked, and marks
// beyond the list are ignored. With nothing ticked, the file still gets a header with count 0.
void TestPageFile::exportMarks_data()
{
    QTest::addColumn<QList<bool>>("marks");
    QTest::addColumn<QStringList>("written");
    QTest::newRow("none ticked") << QList<bool>{false, false, false} << QStringList{};
    QTest::newRow("no marks") << QList<bool>{} << QStringList{};
    QTest::newRow("first and last") << QList<bool>{true, false, true} << QStringList{"A", "C"};
    QTest::newRow("marks shorter than the list") << QList<bool>{false, true} << QStringList{"B"};
    QTest::newRow("marks longer than the list")
            << QList<bool>{true, false, true, true, true} << QStringList{"A", "C"};
}

void TestPageFile::exportMarks()
{
    QFETCH(QList<bool>, marks);
    QFETCH(QStringList, written);
    TMessageHook hook;
    TPageList list;
    for (const char *name : {"A", "B", "C"})
        AddPage(list, QString::fromLatin1(name));
    const QString file = m_dir->filePath(QStringLiteral("export.tvl"));
    TListTransfer exportTo{file, false, marks};
    QVERIFY(list.SavePages(&exportTo));
    // The expected file is built from the same helpers, so Header's count and Record's bytes must
    // match what SavePages writes for the chosen pages.
    QByteArray expected = Header(int(written.size()));
    for (const QString &name : written)
        expected += Record(name);
    QCOMPARE(ReadFileBytes(file).toHex(' '), expected.toHex(' '));
    QVERIFY(!QFile::exists(m_file)); // the list file is not touched
    QVERIFY(hook.Messages().isEmpty());
}

// --- Failed and atomic saves ------------------------------------------------------------

void TestPageFile::failedSave_data()
{
    // kind chooses how the target is made to fail: a missing folder, a plain file in the folder's
    // place, a read-only folder, a 100-byte file size limit, or a small file system filled up.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<QString>("reason"); // the system's, on a line of its own
    QTest::newRow("missing folder") << "missing" << false << "No such file or directory";
    QTest::newRow("missing folder, export") << "missing" << true << "No such file or directory";
    QTest::newRow("parent is a file") << "file" << false << "Not a directory";
    QTest::newRow("read-only folder") << "readonly" << false << "Permission denied";
    QTest::newRow("file size limit") << "limit" << false << "File too large";
    QTest::newRow("file size limit, export") << "limit" << true << "File too large";
    QTest::newRow("disk full") << "full" << false << "No space left on device";
    QTest::newRow("disk full, export") << "full" << true << "No space left on device";
}

// Each case fails both tries of a save or export to WebPages.dat in a folder named target. It
// checks that the two identical questions were asked and that any old file is left whole.
void TestPageFile::failedSave()
{
    QFETCH(QString, kind);
    QFETCH(bool, exporting);
    QFETCH(QString, reason);
    std::optional<TSmallDisk> disk;
    if (kind == QLatin1String("full")) {
        // A file system of 600 KiB, filled before the save; where mounting is not possible, the
        // row is skipped rather than failed.
        disk.emplace(600 * 1024);
        if (!disk->Mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a small file system: ") + disk->Error()));
    }
    const QString folder = disk ? disk->FilePath(QStringLiteral("target"))
                                : m_dir->filePath(QStringLiteral("target"));
    QString target = folder + QStringLiteral("/WebPages.dat");
    const QByteArray old = Header(1) + Record(QStringLiteral("old"));
    if (kind == QLatin1String("missing")) {
        // nothing to prepare
    } else if (kind == QLatin1String("file")) {
        // The folder path itself is a file here, so WebPages.dat below it cannot be created and
        // the reason is Not a directory.
        QVERIFY(WriteFileBytes(folder, old));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(WriteFileBytes(target, old));
    }
    if (kind == QLatin1String("readonly")) {
        // The superuser's writes pass the permission check, so the row could not fail as expected.
        if (geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        // Read and search but no write for the owner: the old file stays readable while nothing
        // new can be created beside it.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    TPageList list;
    // Fifty pages make the file long enough to cross the 100-byte limit.
    for (int i = 0; i < 50; ++i)
        AddPage(list, QStringLiteral("page %1").arg(i));
    // All fifty are ticked, so an export writes the same pages a save would.
    TListTransfer exportTo{target, false, QList<bool>(50, true)};
    // A save goes to the target only once the list file option points there; an export uses the
    // transfer's path and leaves the option as init set it.
    if (!exporting)
        SetPagesFileOption(target);

    TMessageHook hook;
    hook.Answer(MsgResult::Yes); // retry once, then give up
    hook.Answer(MsgResult::No);
    bool saved = true;
    if (disk)
        QVERIFY(disk->Fill());
    if (kind == QLatin1String("limit")) {
        // A file size limit makes the write fail part-way, as a full disk does.
        struct rlimit previous
        {
        };
        // The current limit is kept so it can be restored right after the save.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit limit = previous;
        limit.rlim_cur = 100;
        // SIGXFSZ is ignored so that crossing the limit makes the write fail with File too large
        // instead of ending the test process; the old handler is put back afterwards.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        saved = list.SavePages(AskUser, exporting ? &exportTo : nullptr);
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        saved = list.SavePages(AskUser, exporting ? &exportTo : nullptr);
    }
    // Write permission is restored before any check can return early, so the temporary folder can
    // still be removed.
    if (kind == QLatin1String("readonly"))
        QFile::setPermissions(
                folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QVERIFY(!saved);
    const QString text = SaveFailureText(target, reason, exporting);
    // The same question twice: the first Yes made the save retry, and the No ended it.
    QCOMPARE(hook.Texts(), (QStringList{text, text}));
    for (const TMessage &message : hook.Messages()) {
        QCOMPARE(message.Icon, MsgIcon::Error);
        QCOMPARE(message.Buttons, MsgButtons::YesNo);
    }
    if (kind == QLatin1String("missing")) {
        QVERIFY(!QFileInfo::exists(folder));
    } else if (kind == QLatin1String("file")) {
        QCOMPARE(ReadFileBytes(folder), old);
    } else {
        QCOMPARE(ReadFileBytes(target), old); // the old list is whole
        QCOMPARE(FolderEntries(folder), QStringList{"WebPages.dat"}); // no temporary left
    }
}

void TestPageFile::retryAfterFailure()
{
    // The user makes the folder while the question is shown, then answers Yes.
    const QString folder = m_dir->filePath(QStringLiteral("later"));
    SetPagesFileOption(folder + QStringLiteral("/WebPages.dat"));
    QStringList texts;
    // SetMessageHandler returns the handler it replaces, which is restored right after the save.
    // That way the lambda, which captures locals by reference, is not left installed if a check
    // below fails.
    const TMessageHandler previous = SetMessageHandler([&](const TMessage &message) {
        texts << message.Text;
        QDir().mkpath(folder);
        return MsgResult::Yes;
    });
    TPageList list;
    AddPage(list, QStringLiteral("A"));
    const bool saved = list.SavePages(AskUser);
    SetMessageHandler(previous);
    QVERIFY(saved);
    QCOMPARE(texts,
             QStringList{SaveFailureText(folder + QStringLiteral("/WebPages.dat"),
                                         QStringLiteral("No such file or directory"))});
    // PageListFileName gives the path the option set, so this reads the file the retry wrote.
    QCOMPARE(ReadFileBytes(PageListFileName()), Header(1) + Record(QStringLiteral("A")));
}

// An automatic save runs inside the tick, where no box may open: the failure is reported
// without the question and shown once the tick is over.
void TestPageFile::failedSaveInsideATickIsReported()
{
    // The missing folder is never created, so the save fails on its first try.
    const QString target = m_dir->filePath(QStringLiteral("missing/WebPages.dat"));
    SetPagesFileOption(target);
    TPageList list;
    AddPage(list, QStringLiteral("A"));
    TMessageHook hook;
    {
        // While tick lives, messages are held back; even processEvents inside the scope must not
        // deliver them.
        const TDeferMessages tick;
        QVERIFY(!list.SavePages(AskUser));
        QCoreApplication::processEvents();
        QVERIFY(hook.Messages().isEmpty());
    }
    // QTRY_COMPARE runs the event loop until the deferred message arrives after the scope has
    // ended.
    QTRY_COMPARE(hook.Texts().size(), 1);
    // The deferred text is the save failure text without its closing question, shown with an Ok
    // button only.
    QCOMPARE(hook.Texts().first(),
             SaveFailureText(target, QStringLiteral("No such file or directory"))
                     .chopped(QStringLiteral("\n\nRetry?").size()));
    QCOMPARE(hook.Messages().first().Buttons, MsgButtons::Ok);
    QCOMPARE(hook.Messages().first().Icon, MsgIcon::Error);
}

void TestPageFile::saveReplacesAtomically()
{
    const QByteArray old = Header(1) + Record(QStringLiteral("old"));
    QVERIFY(WriteFileBytes(m_file, old));
    // The old file is opened before the save and read only after it.
    QFile reader(m_file);
    QVERIFY(reader.open(QIODevice::ReadOnly));

    TMessageHook hook;
    TPageList list;
    AddPage(list, QStringLiteral("new one"));
    AddPage(list, QStringLiteral("new two"));
    QVERIFY(list.SavePages());

    // The new list was written beside the old one and renamed over it: a reader of the old
    // file still sees all of the old bytes, never a half-written file.
    QCOMPARE(reader.readAll(), old);
    QCOMPARE(ReadFileBytes(m_file),
             Header(2) + Record(QStringLiteral("new one")) + Record(QStringLiteral("new two")));
    // No temporary file remains beside the list after a successful save.
    QCOMPARE(FolderEntries(m_dir->path()), QStringList{"WebPages.dat"});
    QVERIFY(hook.Messages().isEmpty());
}

// A save cut off by a kill leaves its temporary file; the next start removes those of its own
// saves and nothing else.
void TestPageFile::staleTemporaryFilesGoAtStart()
{
    // A stale name is a file the program writes, followed by a dot and six letters or digits: here
    // the list file, this release's backup in the data folder and the settings file.
    const QString data = TestEnvironment().DataFolder();
    const QString config = QFileInfo(TSettingsKey().FileName()).absolutePath();
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(config));
    const QStringList stale{m_file + ".AbC123", m_file + ".x9Y8z7",
                            data + "/Backup-1.0.12.tvl.Qw3rTy",
                            TSettingsKey().FileName() + ".a1B2c3"};
    // Each of these misses one of those points (five or seven characters, a hyphen, a file the
    // program does not write, an older release's backup, an unrelated file in the settings
    // folder), and all must survive.
    const QStringList others{m_file + ".damaged",
                             m_file + ".AbC12",
                             m_file + ".AbC1234",
                             m_file + ".AbC-12",
                             m_dir->filePath("Other.dat.AbC123"),
                             data + "/Backup-1.0.11.tvl.Qw3rTy",
                             config + "/mine.txt.abcdef"};
    for (const QString &name : stale + others)
        QVERIFY(WriteFileBytes(name, "x"));

    // Applying the -pages argument to a new session is what runs the removal here.
    TSession session;
    session.ApplyArguments(TArguments::Parse({QStringLiteral("-pages"), m_file}));
    for (const QString &name : stale)
        QVERIFY2(!QFile::exists(name), qPrintable(name));
    for (const QString &name : others)
        QVERIFY2(QFile::exists(name), qPrintable(name));
    // Resets the list file name after the session's arguments were applied.
    ResetPageListFileName();
}

TAVREL_TEST_MAIN(TestPageFile, QCoreApplication)
#include "tst_pagefile.moc"
