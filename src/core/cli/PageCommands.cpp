/*
 * Implements --extract and --add. ExtractPage validates the rule options, gets the page in one of
 * three ways (rendered by the engine, downloaded, or read from a local file) and applies the
 * filters. It then writes the compared bytes unchanged to standard output. AddPage checks the
 * address and rules and builds a TPageToAdd with its sign-in. If it takes the single-instance
 * lock, it adds the page to the list file itself; if the desktop program holds the lock and
 * listens, it sends that program an encoded add request and relays its answer. Exit codes come
 * from CommandLine's ExitCode.
 */
#include "cli/PageCommands.h"

#include "Session.h"
#include "check/AddressRules.h"
#include "check/Download.h"
#include "check/HttpCli.h"
#include "check/RenderedCheck.h"
#include "cli/CommandLine.h"
#include "cli/PageToAdd.h"
#include "common/Utils.h"
#include "filter/Pipeline.h"
#include "history/HistoryStore.h"
#include "import/BrowserProfiles.h"
#include "login/SignInText.h"
#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/PasswordInput.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/SingleInstance.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>
#include <cstdio>

namespace CommandLine {

namespace {
// The page as one source gave it. The functions below brace-initialise it in field order: Ok,
// Failure, ErrorText, Document, Charset.
struct TPageSource
{
    bool Ok = false;
    int Failure = SomeCheckFailed; // the exit code when not Ok
    QString ErrorText;
    QByteArray Document;
    QString Charset; // what the response declared; empty for a file
};

// Downloads the address as a check does (user agent, proxy, time-outs), on the command line's
// own event loop.
TPageSource downloadPage(const QString &address)
{
    // The preferences give the download the settings a check uses.
    TPrefs prefs;
    prefs.Load(true);
    const TDownloadSettings settings = FromPrefs(prefs);
    THttpCli cli;
    TPageDownload download(cli, settings);
    // The request is prepared on the client before DownloadPage sends it.
    PrepareRequest(cli, address, settings);
    TDownloadResult result;
    // Done stores the result and quits the loop that exec starts below; the download object is the
    // context, so the connection ends with it.
    QObject::connect(&download, &TPageDownload::Done, &download,
                     [&result](const TDownloadResult &done) {
                         result = done;
                         QCoreApplication::quit();
                     });
    // When the download cannot start, no Done is awaited and exec is never entered.
    if (!download.DownloadPage(address))
        return {false, SomeCheckFailed, QStringLiteral("cannot download ") + address, {}, {}};
    QCoreApplication::exec();
    if (!result.Ok())
        return {false, SomeCheckFailed, result.ErrorText, {}, {}};
    // The document is taken from the client, and the charset comes from the headers it received.
    return {true, Success, {}, cli.TakeDocument(), DeclaredCharset(cli.RcvdHeader())};
}

// Renders the address with the engine, as a check of a rendered page does.
TPageSource renderPage(const QString &address, const QString &waitFor)
{
    TPrefs prefs;
    prefs.Load(true);
    // The renderer's limit on pages rendered at once follows the preferences here too.
    TRenderer::Instance().SetMaxAtOnce(prefs.RenderAtOnce);
    TRenderSettings render;
    render.Render = true;
    // With no --wait-for text, the request keeps the default wait.
    if (!waitFor.isEmpty()) {
        render.Wait = TRenderRequest::TWait::Text;
        render.WaitText = waitFor;
    }
    TRenderResult result;
    // A context that lives until this function returns, past the exec that waits for the callback.
    QObject context;
    TRenderer::Instance().Render(MakeRenderRequest(address, render, FromPrefs(prefs)), &context, {},
                                 [&result](const TRenderResult &done) {
                                     result = done;
                                     QCoreApplication::quit();
                                 });
    QCoreApplication::exec();
    // The render result becomes a download result, so success, error text, document and header
    // lines read as a download's would.
    const TDownloaded rendered = RenderedDownload(result);
    if (!rendered.Result.Ok())
        return {false, SomeCheckFailed, rendered.Result.ErrorText, {}, {}};
    return {true, Success, {}, rendered.Document, DeclaredCharset(rendered.HeaderLines)};
}

// Reads a local file as the page, bounded as a download is.
TPageSource readPage(const QString &target)
{
    // A file: URL becomes its local path; any other target is used as a path as it stands.
    const QString name = target.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
            ? QUrl(target).toLocalFile()
            : target;
    // A pipe or a device would never end a read.
    if (IsSpecialFile(name))
        return {false, BadUsage, NotRegularFileText(name), {}, {}};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {false,
                SomeCheckFailed,
                QStringLiteral("cannot read %1: %2").arg(name, file.errorString()),
                {},
                {}};
    // A file already larger than the limit is refused before any of it is read.
    if (file.size() > MaxDocumentSize)
        return {false, SomeCheckFailed, QLatin1String(TooLargeText), {}, {}};
    // Reading one byte past the limit lets the check below catch a file that grew after its size
    // was taken. With a limit of N, a read that returns N+1 bytes is refused.
    QByteArray document = file.read(MaxDocumentSize + 1);
    if (file.error() != QFileDevice::NoError)
        return {false,
                SomeCheckFailed,
                QStringLiteral("cannot read %1: %2").arg(name, file.errorString()),
                {},
                {}};
    if (document.size() > MaxDocumentSize)
        return {false, SomeCheckFailed, QLatin1String(TooLargeText), {}, {}};
    return {true, Success, {}, std::move(document), {}};
}

// The refusal of an address by the add dialog's rules, as one line; empty when accepted.
// Nobody can answer the dialog's questions here: they are answered Yes, as with the
// preference that validates addresses without asking.
QString refusedAddress(const QString &address, QString &accepted)
{
    // The length limit is checked before validation runs.
    if (address.size() > MaxAddressLength)
        return QStringLiteral("The address is longer than %1 characters").arg(MaxAddressLength);
    QString refusal;
    const std::optional<QString> url =
            ValidateURL(address, true, [&refusal](const TMessage &message) {
                if (message.Icon == MsgIcon::Error)
                    refusal = message.Text;
                return MsgResult::Yes;
            });
    // Validation refused the address. Its paragraph breaks become spaces, so "Bad
    // address.\n\nDetails" turns into "Bad address. Details" on one line.
    if (!url)
        return SingleLineText(QString(refusal).replace(QLatin1String("\n\n"), QLatin1String(" ")));
    // `accepted` is written only when the address passes.
    accepted = *url;
    return {};
}

// The profile that --browser-session names: by the name the bookmark import shows, by its own
// name when only one profile has it, or by its folder (or a file in it). Sets `error` when
// none or several match.
std::optional<TBrowserProfile> namedProfile(const QString &wanted,
                                            const QList<TBrowserProfile> &profiles, QString &error)
{
    // A caption match wins at once, even when names would also match.
    for (const TBrowserProfile &profile : profiles)
        if (profile.Caption() == wanted)
            return profile;
    QList<TBrowserProfile> named;
    for (const TBrowserProfile &profile : profiles)
        if (profile.Name == wanted)
            named << profile;
    const auto captions = [](const QList<TBrowserProfile> &list) {
        QString text;
        for (const TBrowserProfile &profile : list)
            text += QStringLiteral("\n  ") + profile.Caption();
        return text;
    };
    // A bare name counts only when exactly one profile has it; two or more give the error with
    // their captions to choose from.
    if (named.size() == 1)
        return named.constFirst();
    if (named.size() > 1) {
        error = QStringLiteral("more than one web browser profile is named %1; give one of:")
                        .arg(wanted)
                + captions(named);
        return std::nullopt;
    }
    // As a path, a folder is compared by its canonical path and a file by its canonical parent
    // folder. Each profile is compared by the folder of its File.
    const QFileInfo path(wanted);
    if (path.exists()) {
        const QString folder = path.isDir() ? path.canonicalFilePath() : path.canonicalPath();
        for (const TBrowserProfile &profile : profiles)
            if (QFileInfo(QFileInfo(profile.File).absolutePath()).canonicalFilePath() == folder)
                return profile;
    }
    // The error lists every profile found, or says that none was found.
    error = profiles.isEmpty()
            ? QStringLiteral("no web browser profile %1: no profile was found").arg(wanted)
            : QStringLiteral("no web browser profile %1; the profiles found are:").arg(wanted)
                    + captions(profiles);
    return std::nullopt;
}

// The sign-in that the options of --add ask for, its values protected; sets `error` (one or
// more lines, never a value) when one is refused.
std::optional<TSignIn> signInOf(const TArguments &arguments, QString &error)
{
    TSignIn signIn;
    if (arguments.BrowserSession) {
        const std::optional<TBrowserProfile> profile =
                namedProfile(*arguments.BrowserSession,
                             FindBrowserProfiles(QDir::homePath(), Paths::ConfigRoot()), error);
        if (!profile)
            return std::nullopt;
        UseBrowserProfile(signIn, *profile);
    }
    // Each line is split at its first colon, so "Authorization: Bearer a:b" gives the name
    // "Authorization" and the value "Bearer a:b".
    for (const QString &line : arguments.Headers) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            error = QStringLiteral("--header takes \"Name: value\"; a header without a colon "
                                   "was given");
            return std::nullopt;
        }
        const QString name = line.left(colon).trimmed();
        // The spaces and tabs around a value are no part of it.
        QString value = line.mid(colon + 1);
        // Only spaces and tabs are stripped from the value, while the name is trimmed of any
        // whitespace.
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value.remove(0, 1);
        while (!value.isEmpty() && (value.back() == u' ' || value.back() == u'\t'))
            value.chop(1);
        const QString refused = RefusedHeader(name, value);
        if (!refused.isEmpty()) {
            error = refused;
            return std::nullopt;
        }
        signIn.SetHeader(name, value);
        // A non-empty value whose last stored header has no protected value could not be
        // protected, so the add stops rather than keep it.
        if (!value.isEmpty() && signIn.Headers.constLast().ProtectedValue.isEmpty()) {
            error = QStringLiteral("the value of the %1 header cannot be stored protected: no "
                                   "key can be kept in the data folder")
                            .arg(name);
            return std::nullopt;
        }
    }
    if (arguments.User) {
        signIn.User = *arguments.User;
        // The password is asked for at the terminal and is never taken from the arguments.
        const std::optional<QString> password =
                ReadPassword(QStringLiteral("Password for %1: ").arg(*arguments.User));
        if (!password) {
            error = QStringLiteral("the password could not be read");
            return std::nullopt;
        }
        signIn.SetPassword(*password);
        // An empty password needs no protection; only a non-empty one that stayed unprotected is
        // refused.
        if (!password->isEmpty() && signIn.ProtectedPassword.isEmpty()) {
            error = QStringLiteral("the password cannot be stored protected: no key can be kept "
                                   "in the data folder");
            return std::nullopt;
        }
    }
    return signIn;
}

// Adds the page to the list file; this run holds the lock.
int addToListFile(const TArguments &arguments, TPageToAdd page, QTextStream &out, QTextStream &err)
{
    TSession session;
    session.ApplyArguments(arguments);
    session.LoadPrefs();
    if (!session.LoadPages(AskUser) || session.LaterVersionFound()) {
        err << "tavrel: cannot read the list of pages " << PageListFileName() << '\n';
        return SomeCheckFailed;
    }
    // 0 means no --interval was given, so the preference's default interval applies.
    if (page.Interval == 0)
        page.Interval = session.Prefs().DefaultInterval;
    // Ownership passes to the list on Add; `added` stays valid for the line printed below.
    TWebPage *added = MakePage(page).release();
    session.Pages().Add(added); // the list owns it from here
    if (!session.Pages().SavePages()) {
        err << "tavrel: " << session.Pages().SaveProblem.Text << '\n';
        return SomeCheckFailed;
    }
    out << AddedPageLine(*added) << '\n';
    return Success;
}
} // namespace

int ExtractPage(const TArguments &arguments, QTextStream &out, QTextStream &err)
{
    const TRuleOptions &options = arguments.Rules;
    // Bad rule options are refused before anything is fetched.
    const QString refused = RefusedRuleOption(options);
    if (!refused.isEmpty()) {
        err << "tavrel: " << refused << '\n';
        return BadUsage;
    }
    const QString &target = arguments.Address;
    // Rendering needs a web address; a file cannot be rendered.
    if (arguments.Render && !StartsWithWebScheme(target)) {
        err << "tavrel: --render needs a web address\n";
        return BadUsage;
    }
    // --render picks the renderer; otherwise a web scheme picks a download and anything else is
    // read as a file.
    const TPageSource source = arguments.Render ? renderPage(target, arguments.WaitFor)
            : StartsWithWebScheme(target)       ? downloadPage(target)
                                                : readPage(target);
    if (!source.Ok) {
        err << "tavrel: " << source.ErrorText << '\n';
        return source.Failure;
    }
    const TFiltered filtered = ApplyFilters(source.Document, source.Charset, options.StartText,
                                            options.StopText, options.Rules);
    if (!filtered.Ok) {
        err << "tavrel: " << filtered.ErrorText << '\n';
        return SomeCheckFailed;
    }
    // The bytes as they are compared, ended by a line break.
    out.flush();
    std::fwrite(filtered.Compared.constData(), 1, size_t(filtered.Compared.size()), stdout);
    // A line break is added only when the output is not empty and does not already end with one,
    // so an empty result prints nothing.
    if (!filtered.Compared.isEmpty() && !filtered.Compared.endsWith('\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    return Success;
}

int AddPage(const TArguments &arguments, const QString &listFile, QTextStream &out,
            QTextStream &err)
{
    TPageToAdd page;
    // On success, refusedAddress writes the validated address into page.URL.
    const QString refusedUrl = refusedAddress(arguments.Address, page.URL);
    if (!refusedUrl.isEmpty()) {
        err << "tavrel: " << refusedUrl << '\n';
        return BadUsage;
    }
    const QString refusedRule = RefusedRuleOption(arguments.Rules);
    if (!refusedRule.isEmpty()) {
        err << "tavrel: " << refusedRule << '\n';
        return BadUsage;
    }
    // The add dialog offers the page's title; without a download the address stands for it.
    page.Description = arguments.Description.value_or(page.URL);
    page.Interval = arguments.Interval.value_or(0);
    page.StartText = arguments.Rules.StartText;
    page.StopText = arguments.Rules.StopText;
    page.Rules = arguments.Rules.Rules;
    QString signInError;
    const std::optional<TSignIn> signIn = signInOf(arguments, signInError);
    if (!signIn) {
        err << "tavrel: " << signInError << '\n';
        return BadUsage;
    }
    page.SignIn = *signIn;
    page.Render = arguments.Render;
    page.WaitFor = arguments.WaitFor;

    // Holding the lock, this run reads, adds to and saves the list itself.
    TSingleInstance instance;
    if (instance.TryBecomePrimary(false))
        return addToListFile(arguments, page, out, err);
    if (!instance.LockProblem().isEmpty()) {
        err << instance.LockProblem() << '\n';
        return SomeCheckFailed;
    }
    // A lock holder that does not listen is another check run, which cannot take the page.
    if (!instance.RunningListens()) {
        err << "Another Tavrel check is running.\n";
        return DesktopRunning;
    }
    // The desktop program owns the list while it runs: it adds the page and saves.
    if (!listFile.isEmpty())
        page.ListFile = QFileInfo(listFile).absoluteFilePath();
    // No answer at all means the desktop program was reached but did not reply.
    const std::optional<QByteArray> answer = instance.AskRunningToAdd(EncodeAddRequest(page));
    if (!answer) {
        err << "tavrel: Tavrel runs on the desktop but did not answer\n";
        return SomeCheckFailed;
    }
    // An answer starting "ok " carries the line to print after that prefix.
    if (answer->startsWith("ok ")) {
        out << QString::fromUtf8(answer->mid(3)) << '\n';
        return Success;
    }
    // Any other answer prints the text after its first space, or the whole answer when it has no
    // space. A "refused " answer is a usage error; anything else is a failure.
    err << "tavrel: " << QString::fromUtf8(answer->mid(answer->indexOf(' ') + 1)) << '\n';
    return answer->startsWith("refused ") ? BadUsage : SomeCheckFailed;
}

} // namespace CommandLine
