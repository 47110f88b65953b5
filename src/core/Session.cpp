#include "Session.h"

#include "check/Check.h"
#include "check/CheckDispatcher.h"
#include "check/Scheduler.h"
#include "cli/Arguments.h"
#include "common/Utils.h"
#include "history/HistoryStore.h"
#include "login/BrowserCookies.h"
#include "model/ListSaveHook.h"
#include "model/PageList.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Protect.h"
#include "platform/SettingsStore.h"
#include "prefs/Prefs.h"
#include "render/Renderer.h"

#include <QNetworkInformation>
#include <QSet>

TSession::TSession(QObject *parent)
    : QObject(parent)
    , m_prefs(std::make_unique<TPrefs>())
    , m_pages(std::make_unique<TPageList>())
{ }

TSession::~TSession()
{
    SetBeforeListSave(m_pages.get(), {});
    m_dispatcher.reset();
    m_scheduler.reset();
    m_checker.reset();
    m_history.reset();
    m_pages.reset();
    m_prefs.reset();
}

void TSession::ApplyArguments(const TArguments &arguments)
{
    m_prefs->UsePrefsFile = arguments.PrefsFile.has_value();
    m_prefs->PrefsFileName = arguments.PrefsFile.value_or(QString());
    m_prefs->UsePagesFile = arguments.PagesFile.has_value();
    m_prefs->PagesFileName = arguments.PagesFile.value_or(QString());
    if (m_prefs->UsePagesFile)
        SetPagesFileOption(m_prefs->PagesFileName);
    RemoveStaleTemporaryFiles();
    m_prefs->ImportIniFile();
}

void TSession::RemoveStaleTemporaryFiles()
{
    // This run holds the single-instance guard, so no save of another run is under way.
    for (const QString &file :
         {PageListFileName(), BackupFileName(), Paths::SettingsFileName(), Protect::KeyFileName()})
        ::RemoveStaleTemporaryFiles(file);
}

bool TSession::LoadNetworkState()
{
    m_dialUpAvailable =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    m_networkStateLoaded = true;
    return m_dialUpAvailable;
}

void TSession::LoadPrefs()
{
    Protect::SecureKeyFile();
    if (m_networkStateLoaded) {
        m_prefs->Load(m_dialUpAvailable);
    } else {
        // The network state is loaded only when the stored choice needs it: the backend
        // costs a run without a window more memory and time than its checks.
        m_prefs->Load(true);
        if (m_prefs->Connection == TConnectionMode::DialUp && !LoadNetworkState())
            m_prefs->Connection = TConnectionMode::OfflineSwitch;
    }
    m_prefsLoaded = true;
    SetChromiumPlainPassword(m_prefs->ChromiumPlainPassword);
    ApplyRenderPrefs();
}

void TSession::ApplyRenderPrefs()
{
    TRenderer::Instance().SetMaxAtOnce(m_prefs->RenderAtOnce);
}

bool TSession::LoadPages(const TAsk &ask)
{
    const bool ok = m_pages->LoadPages(ask);
    m_pagesLoaded = true;
    return ok;
}

bool TSession::LaterVersionFound() const
{
    return m_pages->LaterVersionFound;
}

void TSession::StartChecking(const std::function<void(TChecker &)> &connectShow)
{
    m_history = std::make_unique<THistoryStore>();
    m_history->SetListFile(PageListFileName());
    // The history's log gives back its room before every save of the list.
    SetBeforeListSave(m_pages.get(), [history = m_history.get()] { history->Checkpoint(); });
    // Reported like a failed save: never a box from inside a check.
    connect(m_history.get(), &THistoryStore::Problem, this,
            [](const QString &text) { ReportMessage(text, MsgIcon::Warning); });
    ApplyHistoryPrefs();
    m_checker = std::make_unique<TChecker>(*m_pages, *m_prefs);
    m_checker->SetOnlineTest([this] { return IsOnline(); });
    // The alert condition of a page's filter rules compares with the version its history kept,
    // and a change tells the lines its text gained since.
    m_checker->SetPreviousVersion(
            [this](const TWebPage &page,
                   quint32 checksum) -> std::optional<TChecker::TKeptVersion> {
                if (!m_prefs->KeepHistory)
                    return std::nullopt;
                TChecker::TKeptVersion kept;
                std::optional<QByteArray> bytes =
                        m_history->LatestBody(THistoryKey::Of(page), checksum, &kept.Charset);
                if (!bytes)
                    return std::nullopt;
                kept.Bytes = std::move(*bytes);
                return kept;
            });
    // Direct: every check has ended, and its page holds its outcome, before the saves.
    connect(this, &TSession::AbortAllChecks, m_checker.get(), &TChecker::AbortAll);
    m_scheduler = std::make_unique<TScheduler>(*m_pages, *m_prefs, *m_checker);
    m_scheduler->SetFirstRunTodayTest([this] { return IsFirstRunToday(); });
    m_scheduler->SetHistory(m_history.get());
    if (connectShow)
        connectShow(*m_checker);
    m_dispatcher = std::make_unique<TCheckDispatcher>(*m_checker, *m_prefs, m_history.get());
}

bool TSession::DialUpConnected() const
{
    if (!m_dialUpAvailable)
        return false;
    const QNetworkInformation *info = QNetworkInformation::instance();
    return info && info->reachability() == QNetworkInformation::Reachability::Online;
}

bool TSession::IsOnline() const
{
    if (m_prefs->Connection == TConnectionMode::DialUp)
        return DialUpConnected();
    if (m_prefs->Connection == TConnectionMode::OfflineSwitch)
        return !m_prefs->WorkOffline;
    return true;
}

bool TSession::IsFirstRunToday()
{
    bool result = m_prefs->StartCheck && m_prefs->CheckEachStart;
    const QDate today = CurrentLocalDateTime().date();
    const quint32 day = quint32(today.day());
    const quint32 month = quint32(today.month() - 1);
    const quint32 year = quint32(today.year() - 1900);
    TSettingsKey key;
    if (key.Open(false)) {
        const auto d = key.ReadNumber(QStringLiteral("LastRunD"));
        const auto m = key.ReadNumber(QStringLiteral("LastRunM"));
        const auto y = key.ReadNumber(QStringLiteral("LastRunY"));
        if (d && m && y && (*d != day || *m != month || *y != year))
            result = true;
    }
    if (key.Open(true)) {
        key.WriteNumber(QStringLiteral("LastRunD"), day);
        key.WriteNumber(QStringLiteral("LastRunM"), month);
        key.WriteNumber(QStringLiteral("LastRunY"), year);
        key.Commit();
    }
    return result;
}

TSession::TShutdownCheck TSession::CheckShutdownOK()
{
    TSettingsKey key;
    if (!key.Open(false))
        return TShutdownCheck::Clean;
    const bool shutdownOK = key.ReadNumber(QStringLiteral("ShutdownOK")).value_or(1) != 0;
    if (!shutdownOK && m_prefs->ShutdownCheck)
        return TShutdownCheck::Warn;
    if (!m_pages->LaterVersionFound) {
        key.WriteNumber(QStringLiteral("ShutdownOK"), 0);
        key.Commit();
    }
    return TShutdownCheck::Clean;
}

bool TSession::SetShutdownOK(QString *reason)
{
    TSettingsKey key;
    if (!key.Open(false))
        return true;
    const QString name = QStringLiteral("ShutdownOK");
    key.WriteNumber(name, 1);
    if (key.Commit(reason))
        return true;
    // A full disk has no room for a new copy of the store, but the flag's digit fits where it
    // stands: the next start then does not claim a crash when only the settings failed.
    key.OverwriteNumber(name, 1);
    return false;
}

void TSession::StopChecking()
{
    if (m_scheduler)
        m_scheduler->Stop();
    Q_EMIT AbortAllChecks();
}

void TSession::ForgetHistory(const QList<THistoryKey> &keys)
{
    if (!m_history || keys.isEmpty())
        return;
    QSet<THistoryKey> kept;
    for (int i = 0; i < m_pages->Count(); ++i)
        kept.insert(THistoryKey::Of(*m_pages->Items(i)));
    for (const THistoryKey &key : keys)
        if (!kept.contains(key))
            m_history->DeleteKey(key);
}

void TSession::ApplyHistoryPrefs()
{
    if (m_history)
        m_history->SetKeep(m_prefs->HistoryVersions);
}

void TSession::CloseHistory()
{
    if (m_history)
        m_history->Close();
}

void TSession::SaveAtExit(const TAsk &ask)
{
    CloseHistory();
    // A run that refused its list writes nothing; one that ends during its start-up (a
    // session end while a start-up message is open) writes only what it has read, so that
    // defaults and an empty list never replace the user's files.
    if (m_pages->LaterVersionFound)
        return;
    bool prefsReported = false;
    if (m_prefsLoaded && !m_prefs->Save() && !m_prefs->SaveProblem.Text.isEmpty()) {
        ask(m_prefs->SaveProblem);
        prefsReported = true;
    }
    if (m_pagesLoaded) {
        m_pages->SavePages(ask);
        m_pages->SaveBackup(ask);
    }
    // The store that holds the flag can fail here even when the preferences needed no write:
    // said once, as their failure is.
    QString reason;
    if (!SetShutdownOK(&reason) && !prefsReported) {
        QString text = QStringLiteral("Failed to set data for 'ShutdownOK'");
        if (!reason.isEmpty())
            text += QLatin1Char('\n') + reason;
        ask({text, {}, MsgIcon::Error});
    }
    if (m_prefsLoaded && !m_prefs->ExportIniFile())
        ask(m_prefs->SaveProblem);
}
