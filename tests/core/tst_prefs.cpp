/*
 * Exercises the preferences layer end to end: the INI reader and writer, the settings store and
 * its file format, loading, saving, importing and exporting the preferences, password protection
 * and file modes, command-line parsing, and the saves made at exit on a full disk. A single table
 * maps each stored name to a TPrefs member with a default and a differing value. get and set reach
 * any member through that table's member pointers, and compareAll checks a whole TPrefs against
 * it. Before every test, init deletes the store and the test INI file, so each test seeds what it
 * needs and then loads, saves, imports or exports. Only then does it compare the stored bytes,
 * lines or members.
 */
#include "Session.h"
#include "cli/Arguments.h"
#include "common/AboutInfo.h"
#include "common/Utils.h"
#include "model/PageList.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Protect.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"
#include "support/MessageHook.h"
#include "support/PrefNames.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <variant>

namespace {

// The test's own map from value names to members, so that a member wired to the wrong
// name in the program's table shows up.
using Member = std::variant<bool TPrefs::*, int TPrefs::*, QString TPrefs::*,
                            TPopupPosition TPrefs::*, TConnectionMode TPrefs::*,
                            TSortOrder TPrefs::*, THistoryView TPrefs::*, TAlertStyle TPrefs::*>;
// One row of the table: a preference as the store and the INI file name it, the member it must
// load into, the value a fresh TPrefs holds, and a second value used to prove the member really
// changed. Values of enum members are given as their stored numbers, because get turns enums into
// int before comparing.
struct TPrefCase
{
    // Matched exactly, case included, by prefCase; data-row names and compareAll's `changed` keys
    // must use this spelling.
    const char *Name;
    Member Field;
    // For an enum member, this is the number of the choice, e.g. 4 for Position, and it is
    // compared with get's int.
    QVariant Default;
    QVariant Other; // a value that differs from the default
};

// The default proxy server is taken from the program's own constant, so the table follows it
// instead of repeating it.
const QString example = QLatin1String(TPrefs::ExampleProxyServer);

// Built once, on the first call, as a function-local static. Its order sets the order of data rows
// and of compareAll's checks, not the order in which the store keeps its values.
const QList<TPrefCase> &prefCases()
{
    static const QList<TPrefCase> cases = {
            {"Popup", &TPrefs::Popup, true, false},
            {"ClosePopup", &TPrefs::ClosePopup, true, false},
            {"Position", &TPrefs::Position, 4, 1},
            {"Sound", &TPrefs::Sound, true, false},
            {"DefSound", &TPrefs::DefSound, true, false},
            {"SoundFile", &TPrefs::SoundFile, QString(), "ding.wav"},
            {"AlertCmd", &TPrefs::AlertCmd, false, true},
            {"AlertCmdline", &TPrefs::AlertCmdline, QString(), "notify \"%1\""},
            {"ErrorSound", &TPrefs::ErrorSound, true, false},
            {"ErrorDefSound", &TPrefs::ErrorDefSound, true, false},
            {"ErrorSoundFile", &TPrefs::ErrorSoundFile, QString(), "oops.wav"},
            {"Log", &TPrefs::Log, false, true},
            {"LogFile", &TPrefs::LogFile, "UpdateLog.txt", "a.txt"},
            {"LogHTML", &TPrefs::LogHTML, false, true},
            {"LogFileHTML", &TPrefs::LogFileHTML, "UpdateLog.html", "b.html"},
            {"LogXML", &TPrefs::LogXML, false, true},
            {"LogFileXML", &TPrefs::LogFileXML, "UpdateLog.xml", "c.xml"},
            {"Connection", &TPrefs::Connection, 2, 1},
            {"ConnTimeout", &TPrefs::ConnTimeout, 3, 18},
            {"TxTimeout", &TPrefs::TxTimeout, 3, 7},
            {"MaxConns", &TPrefs::MaxConns, 5, 30},
            {"Proxy", &TPrefs::Proxy, false, true},
            {"ProxyServer", &TPrefs::ProxyServer, example, "proxy.lan"},
            {"ProxyPort", &TPrefs::ProxyPort, "80", "8080"},
            {"ProxyExclude", &TPrefs::ProxyExclude, QString(), "intra;local"},
            {"Auth", &TPrefs::Auth, false, true},
            {"Username", &TPrefs::Username, QString(), "me"},
            {"Password", &TPrefs::Password, QString(), "pa ss"},
            {"RowSelect", &TPrefs::RowSelect, true, false},
            {"ShowToolbar", &TPrefs::ShowToolbar, true, false},
            {"ShowStatusbar", &TPrefs::ShowStatusbar, true, false},
            {"AlwaysOnTop", &TPrefs::AlwaysOnTop, false, true},
            {"ShowInfo", &TPrefs::ShowInfo, false, true},
            {"Sort", &TPrefs::Sort, 0, 2},
            {"DefaultBrowser", &TPrefs::DefaultBrowser, true, false},
            {"NewBrowser", &TPrefs::NewBrowser, true, false},
            {"BrowserExecutable", &TPrefs::BrowserExecutable, QString(), "/usr/bin/browser"},
            {"DefaultInterval", &TPrefs::DefaultInterval, 1440, 90},
            {"AutoSavePages", &TPrefs::AutoSavePages, true, false},
            {"AutoValidate", &TPrefs::AutoValidate, true, false},
            {"Title", &TPrefs::Title, true, false},
            {"Frameset", &TPrefs::Frameset, true, false},
            {"AddressDL", &TPrefs::AddressDL, true, false},
            {"ContentDL", &TPrefs::ContentDL, true, false},
            {"RemoveUpdate", &TPrefs::RemoveUpdate, true, false},
            {"StartCheck", &TPrefs::StartCheck, false, true},
            {"CheckEachStart", &TPrefs::CheckEachStart, false, true},
            {"CloseMin", &TPrefs::CloseMin, false, true},
            {"ShutdownCheck", &TPrefs::ShutdownCheck, true, false},
            {"ConfDelete", &TPrefs::ConfDelete, true, false},
            {"NoData", &TPrefs::NoData, false, true},
            {"IECookies", &TPrefs::IECookies, true, false},
            {"LastModified", &TPrefs::LastModified, true, false},
            {"WorkOffline", &TPrefs::WorkOffline, false, true},
            {"PropWidth", &TPrefs::PropWidth, 329, 400},
            {"UserAgent", &TPrefs::UserAgent, QString(), "Agent/1.0"},
            {"FindVisible", &TPrefs::FindVisible, false, true},
            {"ListFontCharset", &TPrefs::ListFontCharset, 1, 238},
            {"ListFontName", &TPrefs::ListFontName, "MS Sans Serif", "DejaVu Sans"},
            {"ListFontSize", &TPrefs::ListFontSize, 8, 11},
            {"ListFontBold", &TPrefs::ListFontBold, false, true},
            {"ListFontItalic", &TPrefs::ListFontItalic, false, true},
            {"Left", &TPrefs::Left, -1, -8},
            {"Top", &TPrefs::Top, -1, 20},
            {"Width", &TPrefs::Width, -1, 300},
            {"Height", &TPrefs::Height, -1, 500},
            {"Maximized", &TPrefs::Maximized, false, true},
            {"KeepHistory", &TPrefs::KeepHistory, true, false},
            {"HistoryVersions", &TPrefs::HistoryVersions, 20, 1000},
            {"HistoryView", &TPrefs::HistoryView, 0, 1},
            {"ChangesWidth", &TPrefs::ChangesWidth, -1, 900},
            {"ChangesHeight", &TPrefs::ChangesHeight, -1, 600},
            {"ChangesSplitter", &TPrefs::ChangesSplitter, -1, 200},
            {"AlertStyle", &TPrefs::AlertStyle, 0, 1},
            {"DownAlert", &TPrefs::DownAlert, true, false},
            {"DownAfter", &TPrefs::DownAfter, 3, 100},
            {"DetailsView", &TPrefs::DetailsView, false, true},
            {"DetailsColumns", &TPrefs::DetailsColumns, QString(), "0:220,3:120,1:-130"},
            {"DetailsSort", &TPrefs::DetailsSort, 0, 7},
            {"RenderAtOnce", &TPrefs::RenderAtOnce, 1, 4},
    };
    return cases;
}

// Linear search by exact name. A name that is not in the table aborts the whole run through
// qFatal, so a misspelt data row cannot silently compare some other member.
const TPrefCase &prefCase(const QString &name)
{
    for (const TPrefCase &c : prefCases())
        if (name == QLatin1String(c.Name))
            return c;
    qFatal("no such preference");
}

// std::visit instantiates the generic lambda once for each alternative of Member and reads the
// member through its pointer. Bools, ints and QStrings are wrapped with fromValue, so a Popup of
// true gives QVariant(true), which equals the table's true.
QVariant get(const TPrefs &prefs, const Member &field)
{
    return std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(prefs.*member)>;
                // Needed at compile time: int() of a QString would not compile. Wrapping an enum
                // with fromValue would give a variant of the enum type, which would not compare
                // equal to the table's plain int.
                if constexpr (std::is_enum_v<T>)
                    return QVariant(int(prefs.*member)); // a choice, by its stored number
                else
                    return QVariant::fromValue(prefs.*member);
            },
            field);
}

// The inverse of get. An enum is rebuilt from the variant's int, e.g. Sort from 2, and any other
// type is taken out with value<T>, so a QVariant holding "ding.wav" becomes a QString and true
// becomes a bool.
void set(TPrefs &prefs, const Member &field, const QVariant &value)
{
    std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(prefs.*member)>;
                if constexpr (std::is_enum_v<T>)
                    prefs.*member = T(value.toInt());
                else
                    prefs.*member = value.value<T>();
            },
            field);
}

// Every member against the defaults, except those named in `changed`.
void compareAll(const TPrefs &prefs, const QHash<QString, QVariant> &changed = {})
{
    for (const TPrefCase &c : prefCases()) {
        const QString name = QLatin1String(c.Name);
        // A member named in `changed` is expected at its given value; every other member falls
        // back to the table default.
        const QVariant expected = changed.value(name, c.Default);
        // QCOMPARE shows only the two values, so the member's name is printed first to say which
        // one failed. The failing QCOMPARE then returns from this helper, so later members are not
        // checked.
        if (get(prefs, c.Field) != expected)
            qWarning("%s differs", c.Name);
        QCOMPARE(get(prefs, c.Field), expected);
    }
}

QString storeFile()
{
    // The file behind the settings store; tests that write damaged content or check modes go to it
    // directly.
    return Paths::SettingsFileName();
}

// The store as "N name=word" and "T name=text" lines, in its order.
QStringList storeLines()
{
    TSettingsKey key;
    // If the store cannot be opened, an empty list comes back, so the caller's comparison fails
    // instead of reading nothing.
    if (!key.Open(false))
        return {};
    QStringList lines;
    // Numbers show as unsigned 32-bit words. Imported Height=-600, for instance, appears as "N
    // Height=4294966696", which is 2^32 - 600.
    for (const TSettingsKey::Value &v : key.Values())
        lines << (v.ValueKind == TSettingsKey::Kind::Number
                          ? QStringLiteral("N %1=%2").arg(v.Name).arg(v.Number)
                          : QStringLiteral("T %1=%2").arg(v.Name, v.Text));
    return lines;
}

// The inverse of storeLines. The name runs from the third character up to the first '=', and the
// rest is the value. Lines starting with 'N' become numbers through toUInt, and all other lines
// become text. "T =Tavrel: home" finds '=' at index 2 and so writes the unnamed value. A name
// holding '=' cannot be written this way.
void writeStore(const QStringList &lines)
{
    TSettingsKey key;
    QVERIFY(key.Open(true));
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // For "N Popup=0", equals is 7, so the name is mid(2, 5), which is "Popup", and the value
        // is "0".
        const QString name = line.mid(2, equals - 2);
        if (line.startsWith(QLatin1Char('N')))
            key.WriteNumber(name, line.mid(equals + 1).toUInt());
        else
            key.WriteText(name, line.mid(equals + 1));
    }
    // Verified so that a store that cannot be written fails the calling test here, before any Load
    // reads a half-written seed.
    QVERIFY(key.Commit());
}

// The exact text CommandLineHelpMessage must return; parseCommandLine compares it character for
// character, blank lines included.
QString helpText()
{
    return QStringLiteral(
            "-prefs <filename>\n\n"
            "Use the specified filename to store Tavrel's preferences.\n"
            "By default, Tavrel's preferences are only stored in the registry.\n\n\n"
            "-pages <filename>\n\n"
            "Use the specified filename to store the list of pages Tavrel monitors.\n"
            "By default, Tavrel uses a file in the user's application data directory.\n"
            "You can view the directory used, by clicking on the link in Help > About.\n\n\n"
            "It is recommended that filenames are enclosed in double quotes. E.g:\n\n"
            "tavrel -prefs \"/home/me/Tavrel/MyPrefs.ini\"");
}

// Makes every file write of this process beyond `bytes` fail, as on a full disk.
class TFileSizeLimit
{
public:
    // Lowers only the soft limit (rlim_cur) and keeps the hard one, so the destructor may raise it
    // back. SIGXFSZ is ignored because its default action ends the process; with it ignored, a
    // write past the limit fails with EFBIG instead. That error's text, "File too large", is what
    // storeCannotBeWritten expects in the message.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back both the soft and hard limits and then the previous handler, so later tests and
    // the test log can write freely again.
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // Copies are deleted so that the saved limit and handler are restored exactly once.
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    // The limits from before the constructor, both soft and hard, restored as they were.
    rlimit m_old{};
    // The SIGXFSZ disposition std::signal returned, so the destructor can reinstate it.
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

// Each private slot is one Qt Test case, and init runs before every one of them. A slot named
// x_data supplies the rows that QFETCH reads in x. m_dir lives as long as the test object, so its
// files persist between tests unless a test or init removes them.
class TestPrefs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();

    void iniRead_data();
    void iniRead();
    void iniSectionNames();
    void iniWrite_data();
    void iniWrite();
    void iniFileErrors();

    void defaults_data();
    void defaults();
    void saveOrderAndKinds();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void loadStoredValue_data();
    void loadStoredValue();
    void damagedStore();
    void storeFileLines_data();
    void storeFileLines();
    void connectionWithoutDialUp_data();
    void connectionWithoutDialUp();
    void userAgentIsKept();
    void password();
    void passwordWithoutProtection();
    void passwordImportedFromIniIsProtected();
    void secretFilesArePrivateFromTheStart();
    void widerKeyFileIsNarrowedAtStart();
    void storeCannotBeOpened();
    void storeCannotBeWritten_data();
    void storeCannotBeWritten();

    void iniImport_data();
    void iniImport();
    void iniImportOfOneEntryLeavesDefaults();
    void iniImportNeedsFile();
    void iniExport_data();
    void iniExport();
    void iniRoundTrip();

    void parseCommandLine_data();
    void parseCommandLine();
    void exitOnAFullDisk_data();
    void exitOnAFullDisk();

private:
    // Every test uses this one INI path; init deletes it before each test.
    QString iniName() const { return m_dir.filePath(QStringLiteral("MyPrefs.ini")); }
    QTemporaryDir m_dir;
};

// Each test starts as a first start: no store and no INI file. QFile::remove's result is ignored
// because the file is usually absent, while the store's removal is verified so that a stuck store
// fails the test at once.
void TestPrefs::init()
{
    QVERIFY(TSettingsKey::Remove());
    QVERIFY(!TSettingsKey::Exists());
    QFile::remove(iniName());
}

// --- The INI file ---

void TestPrefs::iniRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // read with the default "def"
    QTest::addColumn<int>("number"); // read with the default -7

    QTest::newRow("plain") << QByteArray("[A]\nx=1\n") << "A"
                           << "x"
                           << "1" << 1;
    QTest::newRow("names in any case") << QByteArray("[Sect]\nName=v\n") << "sECT"
                                       << "nAME"
                                       << "v" << -7;
    QTest::newRow("blanks trimmed") << QByteArray("[ A ]\n \t x  =  two words \t\n") << "A"
                                    << "x"
                                    << "two words" << -7;
    QTest::newRow("negative") << QByteArray("[A]\nx= -3 \n") << "A"
                              << "x"
                              << "-3" << -3;
    QTest::newRow("plus sign") << QByteArray("[A]\nx=+4\n") << "A"
                               << "x"
                               << "+4" << 4;
    QTest::newRow("hex is not decimal") << QByteArray("[A]\nx=0x10\n") << "A"
                                        << "x"
                                        << "0x10" << -7;
    QTest::newRow("trailing junk") << QByteArray("[A]\nx=12x\n") << "A"
                                   << "x"
                                   << "12x" << -7;
    QTest::newRow("beyond 32 bits") << QByteArray("[A]\nx=4294967295\n") << "A"
                                    << "x"
                                    << "4294967295" << -7;
    QTest::newRow("empty value") << QByteArray("[A]\nx=\n") << "A"
                                 << "x"
                                 << "" << -7;
    QTest::newRow("value holding =") << QByteArray("[A]\nx=a=b\n") << "A"
                                     << "x"
                                     << "a=b" << -7;
    QTest::newRow("missing entry") << QByteArray("[A]\ny=1\n") << "A"
                                   << "x"
                                   << "def" << -7;
    QTest::newRow("missing section") << QByteArray("[B]\nx=1\n") << "A"
                                     << "x"
                                     << "def" << -7;
    QTest::newRow("entry of the next section") << QByteArray("[A]\ny=1\n[B]\nx=2\n") << "A"
                                               << "x"
                                               << "def" << -7;
    QTest::newRow("first of two") << QByteArray("[A]\nx=1\nX=2\n") << "A"
                                  << "x"
                                  << "1" << 1;
    QTest::newRow("comment") << QByteArray("[A]\n;x=1\n") << "A"
                             << "x"
                             << "def" << -7;
    QTest::newRow("CRLF") << QByteArray("[A]\r\nx=5\r\n") << "A"
                          << "x"
                          << "5" << 5;
    QTest::newRow("no final line break") << QByteArray("[A]\nx=5") << "A"
                                         << "x"
                                         << "5" << 5;
    // QByteArrayLiteral is needed because the content holds NUL bytes, where a plain char-pointer
    // constructor would stop. A repeated header, a line without '=', a binary line and an entry
    // with an empty name all come before x=9 and must not hide it.
    QTest::newRow("damaged") << QByteArrayLiteral(
            "\x00\xff\xfe[A]\n[A]\nbinary\x00junk\nno equals\n=novalue\nx=9\n")
                             << "A"
                             << "x"
                             << "9" << 9;
}

// Also checks that Contents gives back the loaded bytes unchanged, damaged ones included, which
// iniWrite relies on to keep such lines.
void TestPrefs::iniRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, number);
    QVERIFY(WriteFileBytes(iniName(), content));
    TIniFile ini(iniName());
    QVERIFY(ini.Load());
    QCOMPARE(ini.ReadString(section, name, QStringLiteral("def")), text);
    QCOMPARE(ini.ReadInteger(section, name, -7), number);
    QCOMPARE(ini.Contents(), content);
}

// ReadSection lists names in file order and keeps the spelling of the first occurrence. The later
// "B" is dropped as a duplicate of "b", and the junk line, the ';' comment and the entry with an
// empty name are skipped. The section is found in any case ("a" finds [A]), and an absent one
// gives an empty list.
void TestPrefs::iniSectionNames()
{
    QVERIFY(WriteFileBytes(iniName(), "[A]\nb=1\njunk\nC=2\nB=3\n;d=4\n=5\n[B]\ne=5\n"));
    TIniFile ini(iniName());
    QVERIFY(ini.Load());
    QCOMPARE(ini.ReadSection(QStringLiteral("a")), QStringList({"b", "C"}));
    QCOMPARE(ini.ReadSection(QStringLiteral("B")), QStringList({"e"}));
    QCOMPARE(ini.ReadSection(QStringLiteral("none")), QStringList());
}

// Each write is "section|name|value", split on '|', so values here cannot hold that character. An
// empty `before` means no file at all.
void TestPrefs::iniWrite_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QStringList>("writes"); // "section|name|value"
    QTest::addColumn<QByteArray>("after");

    // Sections are created in the order first written, with a blank line between them; the second
    // write to S lands in S, not after T.
    QTest::newRow("new file") << QByteArray() << QStringList({"S|a|1", "T|b|2", "S|c|3"})
                              << QByteArray("[S]\na=1\nc=3\n\n[T]\nb=2\n");
    // A replaced entry keeps its place and the comment above it, but is rewritten as name=value in
    // the spelling of the write: " a = old " becomes "A=new".
    QTest::newRow("replaced in place")
            << QByteArray("; mine\n[S]\n a = old \nk=v\n\n[T]\n") << QStringList({"s|A|new"})
            << QByteArray("; mine\n[S]\nA=new\nk=v\n\n[T]\n");
    // A new entry goes right after the section's last entry, ahead of the blank line and the
    // comment that belong to the next section.
    QTest::newRow("appended after the last entry")
            << QByteArray("[S]\na=1\n\n; about T\n[T]\nz=0\n") << QStringList({"S|b|2"})
            << QByteArray("[S]\na=1\nb=2\n\n; about T\n[T]\nz=0\n");
    QTest::newRow("empty section")
            << QByteArray("[S]\n[T]\n") << QStringList({"S|a|1"}) << QByteArray("[S]\na=1\n[T]\n");
    // The unterminated line gains a line break before the new entry, and the file now ends with
    // one.
    QTest::newRow("unterminated last line")
            << QByteArray("[S]\na=1") << QStringList({"S|b|2"}) << QByteArray("[S]\na=1\nb=2\n");
    // A file that uses CRLF gets CRLF on every line it adds, including the blank separator line.
    QTest::newRow("CRLF file") << QByteArray("[S]\r\na=1\r\n") << QStringList({"T|b|2"})
                               << QByteArray("[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n");
    // Damaged lines stay byte for byte. "x\x00=\x01" does not count as entry x, so x=2 is appended
    // rather than replacing it.
    QTest::newRow("damaged lines kept")
            << QByteArrayLiteral("\x00\xff junk\n[S]\nno equals here\nx\x00=\x01\n")
            << QStringList({"S|a|1", "S|x|2"})
            << QByteArrayLiteral("\x00\xff junk\n[S]\nno equals here\nx\x00=\x01\na=1\nx=2\n");
}

// Load of an absent file succeeds with empty content. After Save, a fresh TIniFile reads every
// written value back, so the bytes compared are also valid for the reader.
void TestPrefs::iniWrite()
{
    QFETCH(QByteArray, before);
    QFETCH(QStringList, writes);
    QFETCH(QByteArray, after);
    if (!before.isEmpty())
        QVERIFY(WriteFileBytes(iniName(), before));
    TIniFile ini(iniName());
    QVERIFY(ini.Load());
    for (const QString &write : writes) {
        const QStringList fields = write.split(QLatin1Char('|'));
        ini.WriteString(fields[0], fields[1], fields[2]);
    }
    QVERIFY(ini.Save());
    QCOMPARE(ReadFileBytes(iniName()), after);

    TIniFile again(iniName());
    QVERIFY(again.Load());
    for (const QString &write : writes) {
        const QStringList fields = write.split(QLatin1Char('|'));
        QCOMPARE(again.ReadString(fields[0], fields[1], QString()), fields[2]);
    }
}

void TestPrefs::iniFileErrors()
{
    // A folder where the file should be cannot be read, and a file cannot be made under a
    // file; neither fails for lack of permission, so this holds for every user.
    const QString folder = m_dir.filePath(QStringLiteral("folder.ini"));
    QVERIFY(QDir().mkpath(folder));
    TIniFile unreadable(folder);
    // A directory at the file's path makes Load fail.
    QVERIFY(!unreadable.Load());

    QVERIFY(WriteFileBytes(iniName(), "[S]\na=1\n"));
    // The parent of this path is a regular file. Load still succeeds because an absent file counts
    // as empty, but Save must fail with an error text and leave the existing file's bytes
    // untouched.
    TIniFile unwritable(iniName() + QStringLiteral("/below.ini"));
    QVERIFY(unwritable.Load()); // missing: empty
    unwritable.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("2"));
    QString error;
    QVERIFY(!unwritable.Save(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(ReadFileBytes(iniName()), QByteArray("[S]\na=1\n"));
}

// --- Load and save ---

void TestPrefs::defaults_data()
{
    QTest::addColumn<QString>("name");
    for (const TPrefCase &c : prefCases())
        QTest::newRow(c.Name) << QString::fromLatin1(c.Name);
}

// Load returns false when there is no store, leaves every member at its default, and does not
// create a store. Its argument is the dial-up flag that connectionWithoutDialUp varies.
void TestPrefs::defaults()
{
    // A first start: no store, nothing read.
    QFETCH(QString, name);
    const TPrefCase &c = prefCase(name);
    TPrefs prefs;
    QVERIFY(!prefs.Load(true));
    QCOMPARE(get(prefs, c.Field), c.Default);
    QVERIFY(!TSettingsKey::Exists());
}

// Saves a default TPrefs and inspects the raw store twice. The second pass reads what the Save at
// the end of the first pass wrote, so a repeated save must keep the same order, kinds and values.
void TestPrefs::saveOrderAndKinds()
{
    TPrefs prefs;
    QVERIFY(prefs.Save());
    // The settings store keeps the values in the order they were created, with the default
    // value (the program's name and home page) last.
    const QStringList order = StoredPrefNames + QStringList{QString()};
    // A value must be text exactly when its name is in one of these lists; every other value must
    // be a number. The empty string here stands for the unnamed value.
    const QStringList texts = {"SoundFile",         "AlertCmdline", "ErrorSoundFile",
                               "LogFile",           "LogFileHTML",  "LogFileXML",
                               "ProxyServer",       "ProxyPort",    "ProxyExclude",
                               "Username",          "Password",     "ListFontName",
                               "BrowserExecutable", "VersionMajor", "VersionMinor",
                               "VersionRelease",    "VersionBuild", ""};
    const QStringList laterTexts = {"DetailsColumns"};

    // A second save into the same store changes nothing.
    for (int pass = 0; pass < 2; ++pass) {
        TSettingsKey key;
        QVERIFY(key.Open(false));
        QStringList names;
        for (const TSettingsKey::Value &v : key.Values()) {
            names << v.Name;
            QCOMPARE(v.ValueKind == TSettingsKey::Kind::Text,
                     texts.contains(v.Name) || laterTexts.contains(v.Name));
        }
        QCOMPARE(names, order);
        const TVersion &version = ProgramVersion();
        QCOMPARE(key.ReadText(QStringLiteral("VersionMajor")), QString::number(version.Major));
        QCOMPARE(key.ReadText(QStringLiteral("VersionMinor")), QString::number(version.Minor));
        QCOMPARE(key.ReadText(QStringLiteral("VersionRelease")), QString::number(version.Release));
        QCOMPARE(key.ReadText(QStringLiteral("VersionBuild")), QString::number(version.Build));
        // Only an address the build names is written; never a made-up one.
        const QString homePage = BuiltAboutLinks().HomePage;
        // The unnamed value holds the program's name alone, or that name followed by ": " and the
        // home page when the build provides one.
        QCOMPARE(key.ReadText(QString()),
                 homePage.isEmpty() ? QStringLiteral("Tavrel")
                                    : QStringLiteral("Tavrel: ") + homePage);
        // Left's default -1 is stored as the 32-bit word 0xFFFFFFFF.
        QCOMPARE(key.ReadNumber(QStringLiteral("Left")), 0xFFFFFFFFu);
        // An empty password is stored as empty text, not in protected form.
        QCOMPARE(key.ReadText(QStringLiteral("Password")), QString());
        QVERIFY(prefs.Save());
    }

    // The character set keeps only its low 8 bits.
    prefs.ListFontCharset = 0x1EE;
    QVERIFY(prefs.Save());
    TSettingsKey key;
    QVERIFY(key.Open(false));
    QCOMPARE(key.ReadNumber(QStringLiteral("ListFontCharset")), 0xEEu);
}

// UserAgent is left out: userAgentIsKept shows that Save does not write the in-memory value over
// the one in the store.
void TestPrefs::valueRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    for (const TPrefCase &c : prefCases())
        if (qstrcmp(c.Name, "UserAgent") != 0)
            QTest::newRow(c.Name) << QString::fromLatin1(c.Name);
}

// The raw check follows the member's kind. A bool must be stored as 1 or 0, and an int or enum as
// its 32-bit word, so Left's -8 must read 4294967288. The password is checked only for protected
// form, because its text differs from the plain value. Other text must be stored verbatim. The
// fresh Load then has to differ from the defaults in this one member only, which catches a value
// loaded into the wrong member.
void TestPrefs::valueRoundTrip()
{
    // One preference away from its default is stored under its own name and kind, and
    // loads back into its own member only.
    QFETCH(QString, name);
    const TPrefCase &c = prefCase(name);
    TPrefs prefs;
    set(prefs, c.Field, c.Other);
    QVERIFY(prefs.Save());

    TSettingsKey key;
    QVERIFY(key.Open(false));
    if (std::holds_alternative<bool TPrefs::*>(c.Field))
        QCOMPARE(key.ReadNumber(name), c.Other.toBool() ? 1u : 0u);
    else if (!std::holds_alternative<QString TPrefs::*>(c.Field)) // a number or a choice
        QCOMPARE(key.ReadNumber(name), quint32(c.Other.toInt()));
    else if (name == QLatin1String("Password"))
        QVERIFY(Protect::IsProtected(key.ReadText(name).value_or(QString())));
    else
        QCOMPARE(key.ReadText(name), c.Other.toString());

    TPrefs loaded;
    QVERIFY(loaded.Load(true));
    compareAll(loaded, {{name, c.Other}});
}

// The rows show that any non-zero word reads as true and that words are read back as signed:
// 4294967291 is 2^32 - 5 and loads as -5. Names match in any case. A value of the wrong kind is
// ignored and the default stays, so "T Popup=0" still gives true. Absent names keep defaults, and
// AlertStyle 7, which is out of range, falls back to 0.
void TestPrefs::loadStoredValue_data()
{
    QTest::addColumn<QStringList>("store");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("any non-zero word is true")
            << QStringList({"N AlertCmd=7"}) << "AlertCmd" << QVariant(true);
    QTest::newRow("zero is false") << QStringList({"N Popup=0"}) << "Popup" << QVariant(false);
    QTest::newRow("negative number")
            << QStringList({"N Left=4294967291"}) << "Left" << QVariant(-5);
    QTest::newRow("empty text") << QStringList({"T LogFile="}) << "LogFile" << QVariant("");
    QTest::newRow("name in another case")
            << QStringList({"N popup=0"}) << "Popup" << QVariant(false);
    QTest::newRow("bool stored as text") << QStringList({"T Popup=0"}) << "Popup" << QVariant(true);
    QTest::newRow("number stored as text")
            << QStringList({"T ConnTimeout=9"}) << "ConnTimeout" << QVariant(3);
    QTest::newRow("text stored as number")
            << QStringList({"N LogFile=5"}) << "LogFile" << QVariant("UpdateLog.txt");
    QTest::newRow("absent text") << QStringList({"N Popup=1"}) << "ProxyPort" << QVariant("80");
    QTest::newRow("absent number")
            << QStringList({"N Popup=1"}) << "DefaultInterval" << QVariant(1440);
    QTest::newRow("empty store") << QStringList() << "ListFontName" << QVariant("MS Sans Serif");
    QTest::newRow("unknown alert style")
            << QStringList({"N AlertStyle=7"}) << "AlertStyle" << QVariant(0);
}

// Even an empty seed is committed and so creates the store, which is why Load returns true in
// every row.
void TestPrefs::loadStoredValue()
{
    QFETCH(QStringList, store);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    writeStore(store);
    TPrefs prefs;
    QVERIFY(prefs.Load(true));
    QCOMPARE(get(prefs, prefCase(name).Field), expected);
}

// The file is written directly. Its content is a header line, one good number, binary garbage, a
// line of unknown kind "X", a number that is not digits, one good text, a bad escape, one more
// good number, and a truncated last line. Only the three well-formed known values load, and Load
// still reports success. The Save that follows must write just what loaded, dropping the garbage
// from the file.
void TestPrefs::damagedStore()
{
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    QVERIFY(WriteFileBytes(
            storeFile(),
            QByteArrayLiteral("# Tavrel settings\nN Popup=0\n\x00\xff\xfe garbage\nX what\n"
                              "N ConnTimeout=nine\nT LogFile=mine.txt\nT bad\\q=1\nN Sort=2\n"
                              "N Height")));
    TPrefs prefs;
    QVERIFY(prefs.Load(true));
    compareAll(prefs, {{"Popup", false}, {"LogFile", "mine.txt"}, {"Sort", 2}});

    // The next save writes a clean store with what could be read.
    QVERIFY(prefs.Save());
    TPrefs again;
    QVERIFY(again.Load(true));
    compareAll(again, {{"Popup", false}, {"LogFile", "mine.txt"}, {"Sort", 2}});
    QVERIFY(!ReadFileBytes(storeFile()).contains("garbage"));
}

// An invalid `expected` marks a damaged line. Each row uses its own name and a lookup in another
// case, so matching by name ignores case.
void TestPrefs::storeFileLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name"); // read in another case
    QTest::addColumn<QVariant>("expected"); // a number, a text, or none when damaged

    QTest::newRow("number") << QByteArray("N Width=640") << "WIDTH" << QVariant(640u);
    QTest::newRow("text") << QByteArray("T LogFile=a=b") << "logfile" << QVariant("a=b");
    // In the file, the text holds an escaped backslash, \n and \r, which decode to one backslash,
    // a line feed and a carriage return.
    QTest::newRow("escaped text") << QByteArray("T Cmd=one\\\\two\\nthree\\r") << "cmd"
                                  << QVariant("one\\two\nthree\r");
    // In names, backslash and '=' are escaped too, so this name is a\b=c and the first unescaped
    // '=' ends it.
    QTest::newRow("escaped name") << QByteArray("N a\\\\b\\=c=1") << "A\\B=C" << QVariant(1u);
    // Case-insensitive matching must also hold for a letter beyond ASCII.
    QTest::newRow("name beyond ASCII")
            << QByteArray("T \xc3\x84rger=x") << QString::fromUtf8("\xc3\xa4RGER") << QVariant("x");
    // 4294967296 is 2^32, one more than a word holds, so the line counts as damaged.
    QTest::newRow("number too large") << QByteArray("N Big=4294967296") << "Big" << QVariant();
    QTest::newRow("number with letters") << QByteArray("N Big=12a") << "Big" << QVariant();
    QTest::newRow("bad escape in text") << QByteArray("T Bad=x\\q") << "Bad" << QVariant();
    QTest::newRow("escape at the end") << QByteArray("T Bad=x\\") << "Bad" << QVariant();
    QTest::newRow("no equals sign") << QByteArray("T Bad") << "Bad" << QVariant();
}

// Each pass opens the store, checks the line's value and that "Tail" after it is still readable,
// and then commits a change to Popup (0, then 1). The file must still hold the line unchanged,
// whole, only when it was valid; a damaged line disappears at the first commit. The second pass
// shows a kept line also survives a rewrite made from its own re-read value.
void TestPrefs::storeFileLines()
{
    // A line read from the file gives its value, and is written back as it stood when
    // another value changes; a damaged line is left out.
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    QVERIFY(WriteFileBytes(storeFile(), "# Tavrel settings\nN Popup=1\n" + line + "\nT Tail=z\n"));
    for (int pass = 0; pass < 2; ++pass) {
        TSettingsKey key;
        QVERIFY(key.Open(false));
        // A UInt `expected`, such as QVariant(640u), selects the number lookup; a valid one of any
        // other type selects the text lookup.
        if (expected.typeId() == QMetaType::UInt)
            QCOMPARE(key.ReadNumber(name), expected.toUInt());
        else if (expected.isValid())
            QCOMPARE(key.ReadText(name), expected.toString());
        else
            QVERIFY(!key.ReadNumber(name) && !key.ReadText(name));
        QCOMPARE(key.ReadText(QStringLiteral("Tail")), QStringLiteral("z"));
        key.WriteNumber(QStringLiteral("Popup"), pass);
        QVERIFY(key.Commit());
        const QByteArray data = ReadFileBytes(storeFile());
        // The surrounding line breaks make this match a whole line, not part of another.
        QCOMPARE(data.contains("\n" + line + "\n"), expected.isValid());
    }
}

// Without dial-up, Load forces Connection to 2 whether the store holds 1, the out-of-range 7 or
// nothing. With dial-up, a stored 1 stays.
void TestPrefs::connectionWithoutDialUp_data()
{
    QTest::addColumn<QStringList>("store");
    QTest::addColumn<bool>("dialUp");
    QTest::addColumn<int>("expected");
    QTest::newRow("dial-up, 1") << QStringList({"N Connection=1"}) << true << 1;
    QTest::newRow("no dial-up, 1") << QStringList({"N Connection=1"}) << false << 2;
    QTest::newRow("no dial-up, 7") << QStringList({"N Connection=7"}) << false << 2;
    QTest::newRow("no dial-up, none") << QStringList({"N Popup=1"}) << false << 2;
}

void TestPrefs::connectionWithoutDialUp()
{
    QFETCH(QStringList, store);
    QFETCH(bool, dialUp);
    QFETCH(int, expected);
    writeStore(store);
    TPrefs prefs;
    QVERIFY(prefs.Load(dialUp));
    QCOMPARE(prefs.Connection, TConnectionMode(expected));
}

// The seed holds only UserAgent and ShutdownOK. Even after the member changes in memory and two
// saves, those stay the first two lines and UserAgent appears once, so Save neither rewrites nor
// duplicates it. The export then writes the stored text, not the in-memory one.
void TestPrefs::userAgentIsKept()
{
    writeStore({"T UserAgent=Agent/1.0 (by hand)", "N ShutdownOK=0"});
    TPrefs prefs;
    QVERIFY(prefs.Load(true));
    QCOMPARE(prefs.UserAgent, QStringLiteral("Agent/1.0 (by hand)"));

    prefs.UserAgent = QStringLiteral("changed in memory");
    QVERIFY(prefs.Save());
    QVERIFY(prefs.Save());
    const QStringList lines = storeLines();
    QCOMPARE(lines.value(0), QStringLiteral("T UserAgent=Agent/1.0 (by hand)"));
    QCOMPARE(lines.value(1), QStringLiteral("N ShutdownOK=0"));
    QCOMPARE(lines.filter(QStringLiteral("UserAgent")).size(), 1);

    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ExportIniFile();
    TIniFile ini(iniName());
    QVERIFY(ini.Load());
    QCOMPARE(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("UserAgent"), QString()),
             QStringLiteral("Agent/1.0 (by hand)"));
}

// "T Password=" is 11 characters, so mid(11) leaves just the stored value. In the INI file the
// entry must hold the protected form, which starts with the marker checked here.
void TestPrefs::password()
{
    // Stored protected, never in the clear: neither in the store nor in the INI file.
    TPrefs prefs;
    prefs.Password = QStringLiteral("s3cret pw");
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    QVERIFY(prefs.Save());
    prefs.ExportIniFile();
    QVERIFY(Protect::IsProtected(
            storeLines().filter(QStringLiteral("T Password=")).value(0).mid(11)));
    QVERIFY(!ReadFileBytes(storeFile()).contains("s3cret"));
    QVERIFY(ReadFileBytes(iniName()).contains("Password=tavrel-secret:"));
    QVERIFY(!ReadFileBytes(iniName()).contains("s3cret"));
    TPrefs loaded;
    QVERIFY(loaded.Load(true));
    QCOMPARE(loaded.Password, QStringLiteral("s3cret pw"));

    // A plain password stored by an earlier release is read as it is and protected at the
    // next save.
    writeStore({"T Password=plain old"});
    TPrefs old;
    QVERIFY(old.Load(true));
    QCOMPARE(old.Password, QStringLiteral("plain old"));
    QVERIFY(old.Save());
    QVERIFY(!ReadFileBytes(storeFile()).contains("plain old"));
    TPrefs again;
    QVERIFY(again.Load(true));
    QCOMPARE(again.Password, QStringLiteral("plain old"));
}

// XDG_DATA_HOME is pointed below a regular file, so nothing can be created there. The variable is
// restored right after Save and before any check, so a failing check cannot leave it changed for
// later tests.
void TestPrefs::passwordWithoutProtection()
{
    // Without a place for the protection key, the password can be neither protected nor
    // dropped in silence: the save reports it, and the stored one stays.
    TPrefs first;
    first.Password = QStringLiteral("old one");
    QVERIFY(first.Save());
    const QString storedBefore = storeLines().filter(QStringLiteral("T Password=")).value(0);

    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    QVERIFY(WriteFileBytes(m_dir.filePath(QStringLiteral("plainfile")), "x"));
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("plainfile/data")).toUtf8());
    TPrefs prefs;
    prefs.Popup = false;
    prefs.Password = QStringLiteral("new secret");
    prefs.Sort = TSortOrder::Status;
    TMessageHook hook;
    const bool saved = prefs.Save();
    qputenv("XDG_DATA_HOME", dataHome);

    QVERIFY(!saved);
    // The problem must name Password, the value being saved when protection failed.
    QCOMPARE(QStringList{prefs.SaveProblem.Text},
             QStringList({"Failed to set data for 'Password'"}));
    QCOMPARE(prefs.SaveProblem.Icon, MsgIcon::Error);
    // Save only records the problem in SaveProblem; nothing goes through the message hook.
    QVERIFY(hook.Texts().isEmpty()); // the caller shows it
    QVERIFY(!ReadFileBytes(storeFile()).contains("new secret"));
    QCOMPARE(storeLines().filter(QStringLiteral("T Password=")).value(0), storedBefore);
    // The values before it are written, those after it are not.
    TPrefs loaded;
    QVERIFY(loaded.Load(true));
    QCOMPARE(loaded.Popup, false);
    QCOMPARE(loaded.Password, QStringLiteral("old one"));
    QCOMPARE(loaded.Sort, TSortOrder::Manual);
}

// An import writes the INI password to the store in protected form and Username verbatim, and a
// later Load gives back the plain text.
void TestPrefs::passwordImportedFromIniIsProtected()
{
    QVERIFY(WriteFileBytes(iniName(), "[Strings]\nPassword=clear pw\nUsername=me\n"));
    TPrefs prefs;
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ImportIniFile();
    QVERIFY(!ReadFileBytes(storeFile()).contains("clear pw"));
    QVERIFY(Protect::IsProtected(
            storeLines().filter(QStringLiteral("T Password=")).value(0).mid(11)));
    QVERIFY(storeLines().contains(QStringLiteral("T Username=me")));
    TPrefs loaded;
    QVERIFY(loaded.Load(true));
    QCOMPARE(loaded.Password, QStringLiteral("clear pw"));

    // One found in the clear in the store is protected as soon as it is read.
    writeStore({"T Password=plain old"});
    TPrefs old;
    QVERIFY(old.Load(true));
    QCOMPARE(old.Password, QStringLiteral("plain old"));
    QVERIFY(!ReadFileBytes(storeFile()).contains("plain old"));
    TPrefs again;
    QVERIFY(again.Load(true));
    QCOMPARE(again.Password, QStringLiteral("plain old"));
}

namespace {
// The group and other permission bits, which the secret files must never carry.
constexpr QFileDevice::Permissions Others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
        | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions OwnerBits =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Keeps only the owner, group and other bits. QFileInfo also reports the ReadUser-style bits for
// the current user, which would otherwise make the same file compare differently.
QFileDevice::Permissions modeOf(const QString &fileName)
{
    return QFileInfo(fileName).permissions() & (Others | OwnerBits);
}
} // namespace

// The key file is removed so that Save must create it, and umask 022 would normally make a new
// file readable by group and others. The observer sees each temporary file just before its rename
// and records the base name, taken before the first '.', with the mode in hex. In QFileDevice's
// flags, owner read plus write is 0x6000, so both entries must read "... 6000", key first, then
// store. The observer and the umask are reset before any check.
void TestPrefs::secretFilesArePrivateFromTheStart()
{
    // Under the usual umask a new file is readable by everyone; the key and the settings must
    // not be, not even while they are being written.
    QFile::remove(Protect::KeyFileName());
    const mode_t oldMask = ::umask(022);
    QStringList written;
    SetBeforeRenameObserverForTests([&written](const QString &temporary) {
        written << QStringLiteral("%1 %2")
                           .arg(QFileInfo(temporary).fileName().section(QLatin1Char('.'), 0, 0))
                           .arg(int(modeOf(temporary)), 0, 16);
    });
    TPrefs prefs;
    prefs.Password = QStringLiteral("pw");
    const bool saved = prefs.Save();
    SetBeforeRenameObserverForTests({});
    ::umask(oldMask);
    QVERIFY(saved);
    const QString privateMode =
            QString::number(int(QFileDevice::ReadOwner | QFileDevice::WriteOwner), 16);
    QCOMPARE(written, (QStringList{"secret " + privateMode, "Tavrel " + privateMode}));
    QCOMPARE(modeOf(Protect::KeyFileName()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(modeOf(storeFile()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A key file left readable by group and others must be narrowed to owner read and write by
// TSession::LoadPrefs, and the password stored with it must still come back.
void TestPrefs::widerKeyFileIsNarrowedAtStart()
{
    TPrefs prefs;
    prefs.Password = QStringLiteral("pw");
    QVERIFY(prefs.Save());
    // Left readable by others (a crash of an earlier release, a copy by hand).
    QVERIFY(QFile::setPermissions(Protect::KeyFileName(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    TSession session;
    session.LoadPrefs();
    QCOMPARE(modeOf(Protect::KeyFileName()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(session.Prefs().Password, QStringLiteral("pw"));
}

// A directory where the store file belongs makes Load and Save both fail without a message or a
// SaveProblem. The directory is removed here so that the next test's init starts without a store.
void TestPrefs::storeCannotBeOpened()
{
    // Nothing read or written, no message.
    QVERIFY(QDir().mkpath(storeFile()));
    TMessageHook hook;
    TPrefs prefs;
    QVERIFY(!prefs.Load(true));
    compareAll(prefs);
    QVERIFY(!prefs.Save());
    QCOMPARE(hook.Texts(), QStringList());
    QVERIFY(prefs.SaveProblem.Text.isEmpty());
    QVERIFY(QDir(storeFile()).removeRecursively());
}

// One store stays small; the other is made larger than the program's write buffer by a UserAgent
// of 20000 characters.
void TestPrefs::storeCannotBeWritten_data()
{
    QTest::addColumn<int>("textSize");
    QTest::newRow("small store") << 10;
    QTest::newRow("store beyond the write buffer") << 20000;
}

// The limit is the old file's size plus 16 bytes, and the failing save is of a default TPrefs. The
// message names Popup, the value being saved when the write failed, followed by the system's
// reason. Afterwards the old file must be byte for byte as before, and no temporary file may be
// left beside it.
void TestPrefs::storeCannotBeWritten()
{
    // A disk that fills up during the save: the message, and the old file whole.
    QFETCH(int, textSize);
    writeStore({"N Popup=0", QStringLiteral("T UserAgent=") + QString(textSize, QLatin1Char('a'))});
    const QByteArray before = ReadFileBytes(storeFile());
    TMessageHook hook;
    TPrefs prefs;
    bool saved = true;
    {
        // Scoped to the Save alone, so the limit is lifted again before the checks and the test
        // log write anything.
        TFileSizeLimit limit(before.size() + 16);
        saved = prefs.Save();
    }
    QVERIFY(!saved);
    QCOMPARE(QStringList{prefs.SaveProblem.Text},
             QStringList({"Failed to set data for 'Popup'\nFile too large"}));
    QCOMPARE(prefs.SaveProblem.Icon, MsgIcon::Error);
    QCOMPARE(ReadFileBytes(storeFile()), before);
    QCOMPARE(QDir(QFileInfo(storeFile()).absolutePath()).entryList(QDir::Files),
             QStringList({QFileInfo(storeFile()).fileName()}));
}

// --- INI import and export ---

void TestPrefs::iniImport_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("one integer") << QStringList() << QByteArray("[Integers]\nPopup=0\n")
                                 << QStringList({"N Popup=0"});
    // "##INVALID##", Top=abc, Width=12x, the empty Position and Left=-1 are all left out. Values
    // are trimmed, an empty string is imported as empty text, and Height=-600 is stored as its
    // 32-bit word.
    QTest::newRow("entries not imported")
            << QStringList()
            << QByteArray("[Strings]\nLogFile=##INVALID##\nSoundFile = ding.wav \n"
                          "AlertCmdline=\n[Integers]\nLeft=-1\nTop=abc\nWidth=12x\n"
                          "Height=-600\nPosition=\nSort=2\n")
            << QStringList({"T SoundFile=ding.wav", "T AlertCmdline=", "N Height=4294966696",
                            "N Sort=2"});
    // Section names match in any case; Popup under [other] is not read.
    QTest::newRow("strings before integers, sections in any case")
            << QStringList()
            << QByteArray("[other]\nPopup=0\n[integers]\nSound=0\n[STRINGS]\nLogFile=x.txt\n")
            << QStringList({"T LogFile=x.txt", "N Sound=0"});
    // Existing names keep their place and spelling: "popup" updates Popup, and Sort turns into
    // text where it stands. Names the store lacks, here ShutdownOK, are appended, and untouched
    // values such as UserAgent stay.
    QTest::newRow("into an existing store")
            << QStringList({"N Popup=1", "T UserAgent=mine", "N Sort=1"})
            << QByteArray("[Integers]\npopup=0\nShutdownOK=1\n[Strings]\nSort=text now\n")
            << QStringList({"N Popup=0", "T UserAgent=mine", "T Sort=text now", "N ShutdownOK=1"});
    QTest::newRow("empty file creates the store") << QStringList() << QByteArray() << QStringList();
}

// Whatever the file holds, even nothing, the store must exist after the import.
void TestPrefs::iniImport()
{
    QFETCH(QStringList, before);
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, after);
    if (!before.isEmpty())
        writeStore(before);
    QVERIFY(WriteFileBytes(iniName(), ini));
    TPrefs prefs;
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ImportIniFile();
    QVERIFY(TSettingsKey::Exists());
    QCOMPARE(storeLines(), after);
}

// Importing one entry and loading gives that entry and defaults for every other member.
void TestPrefs::iniImportOfOneEntryLeavesDefaults()
{
    QVERIFY(WriteFileBytes(iniName(), "[Integers]\nPopup=0\n"));
    TPrefs prefs;
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ImportIniFile();
    QVERIFY(prefs.Load(true));
    compareAll(prefs, {{"Popup", false}});
}

// An import creates no store when the file is missing or when UsePrefsFile is off. An export
// writes no file when UsePrefsFile is off, nor without a store; at the end `prefs` has the option
// set, but no store exists.
void TestPrefs::iniImportNeedsFile()
{
    // No file: nothing imported, and the store is not created.
    TPrefs prefs;
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ImportIniFile();
    QVERIFY(!TSettingsKey::Exists());

    // A file, but not asked for.
    QVERIFY(WriteFileBytes(iniName(), "[Integers]\nPopup=0\n"));
    TPrefs unused;
    unused.PrefsFileName = iniName();
    unused.ImportIniFile();
    QVERIFY(!TSettingsKey::Exists());

    // Nor does an export write one when not asked for, or without a store.
    QFile::remove(iniName());
    unused.ExportIniFile();
    prefs.ExportIniFile();
    QVERIFY(!QFileInfo::exists(iniName()));
}

// Each row gives the INI bytes before the export (empty for no file) and the expected bytes after
// it, with the same store seed for both.
void TestPrefs::iniExport_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QByteArray>("after");

    // A new file gets Integers first, then Strings, each in store order. Numbers are written
    // signed, so 4294967291 becomes -5, and the unnamed value is not exported.
    QTest::newRow("new file") << QByteArray()
                              << QByteArray("[Integers]\nPopup=1\nLeft=-5\nShutdownOK=1\n\n"
                                            "[Strings]\nSoundFile=a.wav\nVersionMajor=1\n");
    // Entries are found in any case and rewritten in the store's spelling: "popup = 0" becomes
    // "Popup=1" and "left=7" becomes "Left=-5". Other entries, sections, junk and the header's own
    // case "[integers]" are kept, CRLF is used for every line, and new entries are appended to
    // their section.
    QTest::newRow("other entries kept")
            << QByteArrayLiteral("; my prefs\r\n[Strings]\r\nSoundFile=old.wav\r\nExtra=kept\r\n"
                                 "\r\n[Other]\r\nx=1\r\n\x01\xfe junk\r\n[integers]\r\n"
                                 "popup = 0\r\nleft=7\r\n")
            << QByteArrayLiteral("; my prefs\r\n[Strings]\r\nSoundFile=a.wav\r\nExtra=kept\r\n"
                                 "VersionMajor=1\r\n\r\n[Other]\r\nx=1\r\n\x01\xfe junk\r\n"
                                 "[integers]\r\nPopup=1\r\nLeft=-5\r\nShutdownOK=1\r\n");
}

void TestPrefs::iniExport()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    writeStore({"N Popup=1", "T SoundFile=a.wav", "N Left=4294967291", "T =Tavrel: home",
                "T VersionMajor=1", "N ShutdownOK=1"});
    if (!before.isEmpty())
        QVERIFY(WriteFileBytes(iniName(), before));
    TPrefs prefs;
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    prefs.ExportIniFile();
    QCOMPARE(ReadFileBytes(iniName()), after);
}

// Every member is set to its other value, then saved and exported. UserAgent is kept out of
// `changed` because it is not saved from memory, so after the import it is expected at its
// default.
void TestPrefs::iniRoundTrip()
{
    // Everything saved and exported comes back through an import into an empty store.
    TPrefs prefs;
    QHash<QString, QVariant> changed;
    for (const TPrefCase &c : prefCases()) {
        set(prefs, c.Field, c.Other);
        if (qstrcmp(c.Name, "UserAgent") != 0)
            changed.insert(QLatin1String(c.Name), c.Other);
    }
    prefs.UsePrefsFile = true;
    prefs.PrefsFileName = iniName();
    QVERIFY(prefs.Save());
    prefs.ExportIniFile();

    TIniFile ini(iniName());
    QVERIFY(ini.Load());
    for (const TPrefCase &c : prefCases()) {
        const QString name = QLatin1String(c.Name);
        // Bools go into Integers as "1" or "0".
        if (std::holds_alternative<bool TPrefs::*>(c.Field))
            QCOMPARE(ini.ReadString(QStringLiteral("Integers"), name, QString()),
                     QString::fromLatin1(c.Other.toBool() ? "1" : "0"));
    }
    QCOMPARE(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("VersionMajor"), {}),
             QString::number(ProgramVersion().Major));
    QCOMPARE(ini.ReadString(QStringLiteral("Strings"), QStringLiteral("VersionBuild"), {}),
             QString::number(ProgramVersion().Build));
    // The ": " text belongs only to the unnamed value, so its absence shows that value is not
    // exported.
    QVERIFY(!ReadFileBytes(iniName()).contains("Tavrel: "));

    // The store is emptied so that everything Load finds must have come through the import.
    QVERIFY(TSettingsKey::Remove());
    TPrefs loaded;
    loaded.UsePrefsFile = true;
    loaded.PrefsFileName = iniName();
    loaded.ImportIniFile();
    QVERIFY(loaded.Load(true));
    compareAll(loaded, changed);
}

// --- Command line ---

void TestPrefs::parseCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("prefsFile"); // empty: not used
    QTest::addColumn<QString>("pagesFile");
    QTest::addColumn<int>("helpBoxes");

    QTest::newRow("none") << QStringList() << ""
                          << "" << 0;
    QTest::newRow("both files") << QStringList({"-pages", "my list.dat", "-prefs", "p.ini"})
                                << "p.ini"
                                << "my list.dat" << 0;
    QTest::newRow("last wins") << QStringList({"-prefs", "a.ini", "-prefs", "b.ini"}) << "b.ini"
                               << "" << 0;
    QTest::newRow("-prefs last") << QStringList({"-pages", "x.dat", "-prefs"}) << ""
                                 << "x.dat" << 0;
    QTest::newRow("-pages last") << QStringList({"-pages"}) << ""
                                 << "" << 0;
    QTest::newRow("takes the next argument whatever it is")
            << QStringList({"-prefs", "-pages", "x.dat"}) << "-pages"
            << "" << 0;
    QTest::newRow("options in other cases") << QStringList({"-PREFS", "a.ini", "-Pages", "b"}) << ""
                                            << "" << 0;
    QTest::newRow("other arguments")
            << QStringList({"--check-all", "/uninstall", "x", "-prefs", "p.ini"}) << "p.ini"
            << "" << 0;
    QTest::newRow("each help option")
            << QStringList({"-?", "/?", "-help", "/help", "-Help", "/Help"}) << ""
            << "" << 6;
    QTest::newRow("-help twice") << QStringList({"-help", "-help"}) << ""
                                 << "" << 2;
    QTest::newRow("help options in other cases")
            << QStringList({"-HELP", "/HELP", "-hElp", "--help", "-h", "?", "-? "}) << ""
            << "" << 0;
    QTest::newRow("help among options")
            << QStringList({"-prefs", "p.ini", "/?", "-pages", "l.dat"}) << "p.ini"
            << "l.dat" << 1;
    QTest::newRow("help option as a file name") << QStringList({"-prefs", "-help"}) << "-help"
                                                << "" << 0;
}

// Parse only counts help requests and shows nothing itself, and parsing never creates the store.
// The help message's text and properties are checked in every row, whatever the arguments.
void TestPrefs::parseCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, prefsFile);
    QFETCH(QString, pagesFile);
    QFETCH(int, helpBoxes);
    TMessageHook hook;
    const TArguments parsed = TArguments::Parse(arguments);
    QCOMPARE(parsed.PrefsFile.has_value(), !prefsFile.isEmpty());
    QCOMPARE(parsed.PrefsFile.value_or(QString()), prefsFile);
    QCOMPARE(parsed.PagesFile.has_value(), !pagesFile.isEmpty());
    QCOMPARE(parsed.PagesFile.value_or(QString()), pagesFile);
    QCOMPARE(parsed.HelpBoxes, helpBoxes);
    QVERIFY(hook.Messages().isEmpty()); // the window shows them
    const TMessage m = CommandLineHelpMessage();
    QCOMPARE(m.Text, helpText());
    QCOMPARE(m.Title, QStringLiteral("Tavrel command-line options"));
    QCOMPARE(m.Icon, MsgIcon::Information);
    QCOMPARE(m.Buttons, MsgButtons::Ok);
    QVERIFY(!m.TopMost);
    QVERIFY(!TSettingsKey::Exists());
}

namespace {
// Sets an environment variable for as long as it lives.
class TEnvironmentValue
{
public:
    // The old value is kept for the destructor. ResetPageListFileName runs after each change so
    // that a page-list file name worked out earlier does not outlive the variable.
    TEnvironmentValue(const char *name, const QString &value)
        : m_name(name)
        , m_old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
        ResetPageListFileName();
    }
    ~TEnvironmentValue()
    {
        qputenv(m_name, m_old);
        ResetPageListFileName();
    }
    // Copies are deleted so that the old value is restored exactly once.
    TEnvironmentValue(const TEnvironmentValue &) = delete;
    TEnvironmentValue &operator=(const TEnvironmentValue &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
};
} // namespace

// `where` selects what lies on the small disk: the folder set by XDG_CONFIG_HOME, the one set by
// XDG_DATA_HOME, or the INI file. `messages` lists, in order, the texts expected from the exit's
// saves, each ending with the system's reason for a full disk.
void TestPrefs::exitOnAFullDisk_data()
{
    // On the small disk: the settings, the data folder (the list and its backup) or the INI
    // file. {list}, {backup}, {ini} stand for those files.
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("prefsChanged");
    QTest::addColumn<QStringList>("messages");
    const QString full = QStringLiteral("\nNo space left on device");
    const QString list = QStringLiteral("Tavrel was unable to save the list of web pages.\n\n"
                                        "Check that you have write permissions to:\n");
    // A changed preference makes the save fail on Popup, the value being saved when the write
    // failed.
    QTest::newRow("settings, preferences changed")
            << "config" << true << QStringList{"Failed to set data for 'Popup'" + full};
    // Only the clean-exit flag needs writing, and cannot be.
    QTest::newRow("settings, preferences unchanged")
            << "config" << false << QStringList{"Failed to set data for 'ShutdownOK'" + full};
    // The list and its backup each fail in turn, and each offers a retry, which the test declines.
    QTest::newRow("list and backup") << "data" << true
                                     << QStringList{list + "{list}" + full + "\n\nRetry?",
                                                    list + "{backup}" + full + "\n\nRetry?"};
    QTest::newRow("INI file") << "ini" << true
                              << QStringList{"Tavrel was unable to export the preferences.\n\n"
                                             "Check that you have write permissions to:\n{ini}"
                                             + full};
}

// The exit's saves on a full disk: each failure is said with its reason, the files stay whole,
// and the next start does not claim that the program was not shut down properly.
void TestPrefs::exitOnAFullDisk()
{
    QFETCH(QString, where);
    QFETCH(bool, prefsChanged);
    QFETCH(QStringList, messages);
    // A disk of 600 KiB. The optional below keeps the environment variable set until the end of
    // the test, so the next session also uses the disk.
    TAVREL_SMALL_DISK(disk, 600 * 1024);
    TestEnvironment().Reset();
    std::optional<TEnvironmentValue> folder;
    if (where == QLatin1String("config"))
        folder.emplace("XDG_CONFIG_HOME", disk.Path());
    else if (where == QLatin1String("data"))
        folder.emplace("XDG_DATA_HOME", disk.Path());
    // An INI file would carry the clean-exit flag into the store at the next start.
    const QString ini = disk.FilePath(QStringLiteral("My.ini"));
    QStringList options;
    if (where == QLatin1String("ini")) {
        // The INI file starts with Popup=1 and is named with -prefs, so the exit must export to
        // the full disk.
        QVERIFY(WriteFileBytes(ini, "[Integers]\nPopup=1\n"));
        options << QStringLiteral("-prefs") << ini;
    }
    const TArguments arguments = TArguments::Parse(options);
    {
        // A first session saves preferences and pages while space is free, so the files exist and
        // the exit's saves are rewrites that must leave them whole.
        TSession earlier;
        earlier.ApplyArguments(arguments);
        earlier.LoadPrefs();
        QVERIFY(earlier.LoadPages(AskUser));
        QVERIFY(earlier.Prefs().Save());
        QVERIFY(earlier.Pages().SavePages());
    }
    const QByteArray listBefore = ReadFileBytes(PageListFileName());
    // The placeholders are replaced only now, once the file names exist under the chosen folders.
    for (QString &message : messages)
        message.replace(QLatin1String("{list}"), PageListFileName())
                .replace(QLatin1String("{backup}"), BackupFileName())
                .replace(QLatin1String("{ini}"), ini);

    QStringList said;
    QList<MsgIcon> icons;
    {
        TSession session;
        session.ApplyArguments(arguments);
        session.LoadPrefs();
        QVERIFY(session.LoadPages(AskUser));
        // The earlier session's saves left a clean-exit state, so the check must say so before the
        // exit under test.
        QCOMPARE(session.CheckShutdownOK(), TSession::TShutdownCheck::Clean);
        if (prefsChanged)
            session.Prefs().Popup = false;
        // The disk is filled only after loading, so that only the saves at exit meet the full
        // disk.
        QVERIFY(disk.Fill());
        session.SaveAtExit([&](const TMessage &message) {
            said << message.Text;
            icons << message.Icon;
            // Declining every retry lets SaveAtExit finish after one message per failed file.
            return MsgResult::No;
        });
    }
    QCOMPARE(said, messages);
    QCOMPARE(icons, QList<MsgIcon>(messages.size(), MsgIcon::Error));
    if (where == QLatin1String("data"))
        QCOMPARE(ReadFileBytes(PageListFileName()), listBefore);
    disk.Free();

    // After the disk is freed, a new session must find the shutdown check still on and report a
    // clean shutdown despite the failed saves.
    TSession next;
    next.ApplyArguments(arguments);
    next.LoadPrefs();
    QVERIFY(next.Prefs().ShutdownCheck);
    QCOMPARE(next.CheckShutdownOK(), TSession::TShutdownCheck::Clean);
    // The store is whole, and no temporary file is left; a change it could not take is lost.
    if (where == QLatin1String("config"))
        QVERIFY(next.Prefs().Popup);
    // Hidden files are listed too, so a temporary file left next to the store would show up here.
    QCOMPARE(QDir(QFileInfo(storeFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(storeFile()).fileName()});
}

TAVREL_TEST_MAIN(TestPrefs, QCoreApplication)
#include "tst_prefs.moc"
