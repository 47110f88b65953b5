#include "prefs/Prefs.h"

#include "common/AboutInfo.h"
#include "common/Utils.h"
#include "platform/IniFile.h"
#include "platform/Protect.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

enum class Handling {
    Plain,
    Secret, // stored protected
    LowByte, // a character set: only its low 8 bits are stored
    LoadOnly, // set by hand in the store, never written by us
};

template<auto Member>
constexpr TPrefChoice Choice()
{
    using Enum = std::remove_reference_t<decltype(std::declval<TPrefs &>().*Member)>;
    return {[](const TPrefs &prefs) { return int(prefs.*Member); },
            [](TPrefs &prefs, int value) {
                prefs.*Member = Enum(value);
            }};
}

struct TPrefEntry
{
    const char *Name;
    TPrefMember Member;
    Handling How = Handling::Plain;
};

// Every stored preference once, in the order a new store receives them.
constexpr TPrefEntry PrefTable[] = {
        {"Popup", &TPrefs::Popup},
        {"ClosePopup", &TPrefs::ClosePopup},
        {"Position", Choice<&TPrefs::Position>()},
        {"Sound", &TPrefs::Sound},
        {"DefSound", &TPrefs::DefSound},
        {"SoundFile", &TPrefs::SoundFile},
        {"AlertCmd", &TPrefs::AlertCmd},
        {"AlertCmdline", &TPrefs::AlertCmdline},
        {"ErrorSound", &TPrefs::ErrorSound},
        {"ErrorDefSound", &TPrefs::ErrorDefSound},
        {"ErrorSoundFile", &TPrefs::ErrorSoundFile},
        {"Log", &TPrefs::Log},
        {"LogFile", &TPrefs::LogFile},
        {"LogHTML", &TPrefs::LogHTML},
        {"LogFileHTML", &TPrefs::LogFileHTML},
        {"LogXML", &TPrefs::LogXML},
        {"LogFileXML", &TPrefs::LogFileXML},
        {"Connection", Choice<&TPrefs::Connection>()},
        {"ConnTimeout", &TPrefs::ConnTimeout},
        {"TxTimeout", &TPrefs::TxTimeout},
        {"MaxConns", &TPrefs::MaxConns},
        {"Proxy", &TPrefs::Proxy},
        {"ProxyServer", &TPrefs::ProxyServer},
        {"ProxyPort", &TPrefs::ProxyPort},
        {"ProxyExclude", &TPrefs::ProxyExclude},
        {"Auth", &TPrefs::Auth},
        {"Username", &TPrefs::Username},
        {"Password", &TPrefs::Password, Handling::Secret},
        {"RowSelect", &TPrefs::RowSelect},
        {"ShowToolbar", &TPrefs::ShowToolbar},
        {"ShowStatusbar", &TPrefs::ShowStatusbar},
        {"AlwaysOnTop", &TPrefs::AlwaysOnTop},
        {"ShowInfo", &TPrefs::ShowInfo},
        {"Sort", Choice<&TPrefs::Sort>()},
        {"ListFontCharset", &TPrefs::ListFontCharset, Handling::LowByte},
        {"ListFontName", &TPrefs::ListFontName},
        {"ListFontSize", &TPrefs::ListFontSize},
        {"ListFontBold", &TPrefs::ListFontBold},
        {"ListFontItalic", &TPrefs::ListFontItalic},
        {"DefaultBrowser", &TPrefs::DefaultBrowser},
        {"NewBrowser", &TPrefs::NewBrowser},
        {"BrowserExecutable", &TPrefs::BrowserExecutable},
        {"DefaultInterval", &TPrefs::DefaultInterval},
        {"AutoSavePages", &TPrefs::AutoSavePages},
        {"AutoValidate", &TPrefs::AutoValidate},
        {"Frameset", &TPrefs::Frameset},
        {"Title", &TPrefs::Title},
        {"AddressDL", &TPrefs::AddressDL},
        {"ContentDL", &TPrefs::ContentDL},
        {"RemoveUpdate", &TPrefs::RemoveUpdate},
        {"StartCheck", &TPrefs::StartCheck},
        {"CheckEachStart", &TPrefs::CheckEachStart},
        {"CloseMin", &TPrefs::CloseMin},
        {"ShutdownCheck", &TPrefs::ShutdownCheck},
        {"ConfDelete", &TPrefs::ConfDelete},
        {"NoData", &TPrefs::NoData},
        {"IECookies", &TPrefs::IECookies},
        {"LastModified", &TPrefs::LastModified},
        {"WorkOffline", &TPrefs::WorkOffline},
        {"PropWidth", &TPrefs::PropWidth},
        {"FindVisible", &TPrefs::FindVisible},
        {"Maximized", &TPrefs::Maximized},
        {"Left", &TPrefs::Left},
        {"Top", &TPrefs::Top},
        {"Width", &TPrefs::Width},
        {"Height", &TPrefs::Height},
        {"KeepHistory", &TPrefs::KeepHistory},
        {"HistoryVersions", &TPrefs::HistoryVersions},
        {"HistoryView", Choice<&TPrefs::HistoryView>()},
        {"ChangesWidth", &TPrefs::ChangesWidth},
        {"ChangesHeight", &TPrefs::ChangesHeight},
        {"ChangesSplitter", &TPrefs::ChangesSplitter},
        {"UserAgent", &TPrefs::UserAgent, Handling::LoadOnly},
        {"ChromiumPlainPassword", &TPrefs::ChromiumPlainPassword, Handling::LoadOnly},
        {"AlertStyle", Choice<&TPrefs::AlertStyle>()},
        {"VaryCheckTimes", &TPrefs::VaryCheckTimes},
        {"ServerPace", &TPrefs::ServerPace},
        {"DownAlert", &TPrefs::DownAlert},
        {"DownAfter", &TPrefs::DownAfter},
        {"DetailsView", &TPrefs::DetailsView},
        {"DetailsColumns", &TPrefs::DetailsColumns},
        {"DetailsSort", &TPrefs::DetailsSort},
        {"RenderAtOnce", &TPrefs::RenderAtOnce},
};

const QString StringsSection = QStringLiteral("Strings");
const QString IntegersSection = QStringLiteral("Integers");

bool isSecret(const QString &name)
{
    for (const TPrefEntry &entry : PrefTable)
        if (entry.How == Handling::Secret
            && name.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The stored form of a secret: kept when already protected, protected otherwise (empty when
// that fails).
QString protectedForm(const QString &text)
{
    if (text.isEmpty() || Protect::IsProtected(text))
        return text;
    return Protect::ProtectText(text);
}
} // namespace

std::optional<TPrefMember> PrefMember(const QString &name)
{
    for (const TPrefEntry &entry : PrefTable)
        if (name == QLatin1String(entry.Name))
            return entry.Member;
    return std::nullopt;
}

void TPrefs::ImportIniFile()
{
    if (!UsePrefsFile || !QFileInfo(PrefsFileName).isFile())
        return;
    TIniFile ini(PrefsFileName);
    if (!ini.Load())
        return;
    TSettingsKey key;
    if (!key.Open(true))
        return;

    // One pass over each section: a lookup per name would make a large file take quadratic
    // time.
    const QString invalid = QStringLiteral("##INVALID##");
    for (const auto &[name, text] : ini.ReadSectionValues(StringsSection)) {
        if (text == invalid)
            continue;
        if (!isSecret(name)) {
            key.WriteText(name, text);
            continue;
        }
        // The password is stored protected, whatever wrote it; one that cannot be protected
        // is not stored.
        const QString stored = protectedForm(text);
        if (!stored.isEmpty() || text.isEmpty())
            key.WriteText(name, stored);
    }
    for (const auto &[name, text] : ini.ReadSectionValues(IntegersSection)) {
        bool ok = false;
        const int number = text.toInt(&ok, 10);
        if (ok && number != -1)
            key.WriteNumber(name, quint32(number));
    }
    // Committed even when nothing was imported: the store then exists, so that an INI
    // file counts as an earlier run.
    key.Commit();
}

bool TPrefs::Load(bool dialUpAvailable)
{
    TSettingsKey key;
    if (!key.Open(false))
        return false;
    bool clearSecretFound = false;

    // A value that is absent or of another kind leaves the member at its default.
    for (const TPrefEntry &entry : PrefTable) {
        const QString name = QLatin1String(entry.Name);
        if (auto flag = std::get_if<bool TPrefs::*>(&entry.Member)) {
            if (const auto number = key.ReadNumber(name))
                this->**flag = *number != 0;
        } else if (auto integer = std::get_if<int TPrefs::*>(&entry.Member)) {
            if (const auto number = key.ReadNumber(name))
                this->**integer = qint32(*number);
        } else if (auto choice = std::get_if<TPrefChoice>(&entry.Member)) {
            if (const auto number = key.ReadNumber(name))
                choice->Set(*this, qint32(*number));
        } else if (auto text = std::get_if<QString TPrefs::*>(&entry.Member)) {
            if (auto stored = key.ReadText(name)) {
                if (entry.How == Handling::Secret) {
                    // A text without the protected form is a plain password stored by an
                    // earlier release; the next save protects it.
                    if (auto plain = Protect::UnprotectText(*stored)) {
                        stored = plain;
                    } else if (!stored->isEmpty()) {
                        // In the clear (an earlier release, a hand edit): protected at once
                        // rather than left readable until the next save of the preferences.
                        const QString protectedText = Protect::ProtectText(*stored);
                        if (!protectedText.isEmpty()) {
                            key.WriteText(name, protectedText);
                            clearSecretFound = true;
                        }
                    }
                }
                this->**text = *stored;
            }
        }
    }
    if (clearSecretFound)
        key.Commit();
    if (!dialUpAvailable)
        Connection = TConnectionMode::OfflineSwitch;
    // A hand-edited store cannot ask for no history or an unbounded one.
    HistoryVersions = qBound(1, HistoryVersions, 1000);
    if (HistoryView != THistoryView::PageSource)
        HistoryView = THistoryView::PageText;
    if (AlertStyle != TAlertStyle::Notification)
        AlertStyle = TAlertStyle::Popup;
    ServerPace = qBound(0, ServerPace, 60);
    DownAfter = qBound(1, DownAfter, 100);
    RenderAtOnce = qBound(1, RenderAtOnce, 4);
    return true;
}

bool TPrefs::Save()
{
    SaveProblem = {};
    TSettingsKey key;
    if (!key.Open(true))
        return false;

    QString failed;
    for (const TPrefEntry &entry : PrefTable) {
        if (entry.How == Handling::LoadOnly)
            continue;
        const QString name = QLatin1String(entry.Name);
        if (auto flag = std::get_if<bool TPrefs::*>(&entry.Member)) {
            key.WriteNumber(name, this->**flag ? 1 : 0);
        } else if (auto integer = std::get_if<int TPrefs::*>(&entry.Member)) {
            const int value = this->**integer;
            key.WriteNumber(
                    name, entry.How == Handling::LowByte ? quint32(value) & 0xFF : quint32(value));
        } else if (auto choice = std::get_if<TPrefChoice>(&entry.Member)) {
            key.WriteNumber(name, quint32(choice->Get(*this)));
        } else if (auto text = std::get_if<QString TPrefs::*>(&entry.Member)) {
            const QString &value = this->**text;
            if (entry.How == Handling::Secret) {
                const QString stored = Protect::ProtectText(value);
                if (stored.isEmpty() && !value.isEmpty()) {
                    // No key to protect it with: the password is neither written in the
                    // clear nor silently dropped.
                    failed = name;
                    break;
                }
                key.WriteText(name, stored);
            } else {
                key.WriteText(name, value);
            }
        }
    }
    if (failed.isEmpty()) {
        const TVersion &version = ProgramVersion();
        key.WriteText(QStringLiteral("VersionMajor"), QString::number(version.Major));
        key.WriteText(QStringLiteral("VersionMinor"), QString::number(version.Minor));
        key.WriteText(QStringLiteral("VersionRelease"), QString::number(version.Release));
        key.WriteText(QStringLiteral("VersionBuild"), QString::number(version.Build));
        const QString homePage = BuiltAboutLinks().HomePage;
        key.WriteText(QString(),
                      homePage.isEmpty() ? QStringLiteral("Tavrel")
                                         : QStringLiteral("Tavrel: ") + homePage);
    }
    // The store is written whole or not at all: when that fails, nothing was written,
    // starting with the first value.
    QString reason;
    if (!key.Commit(&reason) && failed.isEmpty())
        failed = QLatin1String(PrefTable[0].Name);
    else
        reason.clear();
    if (failed.isEmpty())
        return true;
    QString text = QStringLiteral("Failed to set data for '%1'").arg(failed);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    SaveProblem = {text, {}, MsgIcon::Error};
    return false;
}

bool TPrefs::ExportIniFile()
{
    SaveProblem = {};
    if (!UsePrefsFile)
        return true;
    TSettingsKey key;
    if (!key.Open(false))
        return true;
    TIniFile ini(PrefsFileName);
    if (!ini.Load())
        return true; // a file we cannot read is left alone rather than replaced
    QList<QPair<QString, QString>> numbers;
    QList<QPair<QString, QString>> texts;
    bool numberFirst = false;
    for (const TSettingsKey::Value &value : key.Values()) {
        if (value.Name.isEmpty())
            continue; // the key's default value
        if (numbers.isEmpty() && texts.isEmpty())
            numberFirst = value.ValueKind == TSettingsKey::Kind::Number;
        if (value.ValueKind == TSettingsKey::Kind::Number) {
            // Signed, so that a negative number (a window edge left of the screen) reads
            // back as the same 32-bit word.
            numbers.append({value.Name, QString::number(qint32(value.Number))});
        } else {
            texts.append({value.Name, value.Text});
        }
    }
    // A missing section is made by its first value: the sections appear in the order of the
    // first value of each kind.
    if (numberFirst) {
        ini.WriteStrings(IntegersSection, numbers);
        ini.WriteStrings(StringsSection, texts);
    } else {
        ini.WriteStrings(StringsSection, texts);
        ini.WriteStrings(IntegersSection, numbers);
    }
    QString reason;
    if (ini.Save(&reason))
        return true;
    QString text = QStringLiteral("Tavrel was unable to export the preferences.\n\n"
                                  "Check that you have write permissions to:\n")
            + QDir::toNativeSeparators(PrefsFileName);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    SaveProblem = {text, {}, MsgIcon::Error};
    return false;
}
