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
#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/RegularFile.h"
#include "platform/SingleInstance.h"
#include "prefs/Prefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>
#include <cstdio>

namespace CommandLine {

namespace {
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
    TPrefs prefs;
    prefs.Load(true);
    const TDownloadSettings settings = FromPrefs(prefs);
    THttpCli cli;
    TPageDownload download(cli, settings);
    PrepareRequest(cli, address, settings);
    TDownloadResult result;
    QObject::connect(&download, &TPageDownload::Done, &download,
                     [&result](const TDownloadResult &done) {
                         result = done;
                         QCoreApplication::quit();
                     });
    if (!download.DownloadPage(address))
        return {false, SomeCheckFailed, QStringLiteral("cannot download ") + address, {}, {}};
    QCoreApplication::exec();
    if (!result.Ok())
        return {false, SomeCheckFailed, result.ErrorText, {}, {}};
    return {true, Success, {}, cli.TakeDocument(), DeclaredCharset(cli.RcvdHeader())};
}

// Renders the address with the engine, as a check of a rendered page does.
TPageSource renderPage(const QString &address, const QString &waitFor)
{
    TPrefs prefs;
    prefs.Load(true);
    TRenderer::Instance().SetMaxAtOnce(prefs.RenderAtOnce);
    TRenderSettings render;
    render.Render = true;
    if (!waitFor.isEmpty()) {
        render.Wait = TRenderRequest::TWait::Text;
        render.WaitText = waitFor;
    }
    TRenderResult result;
    QObject context;
    TRenderer::Instance().Render(MakeRenderRequest(address, render, FromPrefs(prefs)), &context, {},
                                 [&result](const TRenderResult &done) {
                                     result = done;
                                     QCoreApplication::quit();
                                 });
    QCoreApplication::exec();
    const TDownloaded rendered = RenderedDownload(result);
    if (!rendered.Result.Ok())
        return {false, SomeCheckFailed, rendered.Result.ErrorText, {}, {}};
    return {true, Success, {}, rendered.Document, DeclaredCharset(rendered.HeaderLines)};
}

// Reads a local file as the page, bounded as a download is.
TPageSource readPage(const QString &target)
{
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
    if (file.size() > MaxDocumentSize)
        return {false, SomeCheckFailed, QLatin1String(TooLargeText), {}, {}};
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
    if (address.size() > MaxAddressLength)
        return QStringLiteral("The address is longer than %1 characters").arg(MaxAddressLength);
    QString refusal;
    const std::optional<QString> url =
            ValidateURL(address, true, [&refusal](const TMessage &message) {
                if (message.Icon == MsgIcon::Error)
                    refusal = message.Text;
                return MsgResult::Yes;
            });
    if (!url)
        return SingleLineText(QString(refusal).replace(QLatin1String("\n\n"), QLatin1String(" ")));
    accepted = *url;
    return {};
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
    if (page.Interval == 0)
        page.Interval = session.Prefs().DefaultInterval;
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
    const QString refused = RefusedRuleOption(options);
    if (!refused.isEmpty()) {
        err << "tavrel: " << refused << '\n';
        return BadUsage;
    }
    const QString &target = arguments.Address;
    if (arguments.Render && !StartsWithWebScheme(target)) {
        err << "tavrel: --render needs a web address\n";
        return BadUsage;
    }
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
    if (!filtered.Compared.isEmpty() && !filtered.Compared.endsWith('\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    return Success;
}

int AddPage(const TArguments &arguments, const QString &listFile, QTextStream &out,
            QTextStream &err)
{
    TPageToAdd page;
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
    page.Render = arguments.Render;
    page.WaitFor = arguments.WaitFor;

    TSingleInstance instance;
    if (instance.TryBecomePrimary(false))
        return addToListFile(arguments, page, out, err);
    if (!instance.LockProblem().isEmpty()) {
        err << instance.LockProblem() << '\n';
        return SomeCheckFailed;
    }
    if (!instance.RunningListens()) {
        err << "Another Tavrel check is running.\n";
        return DesktopRunning;
    }
    // The desktop program owns the list while it runs: it adds the page and saves.
    if (!listFile.isEmpty())
        page.ListFile = QFileInfo(listFile).absoluteFilePath();
    const std::optional<QByteArray> answer = instance.AskRunningToAdd(EncodeAddRequest(page));
    if (!answer) {
        err << "tavrel: Tavrel runs on the desktop but did not answer\n";
        return SomeCheckFailed;
    }
    if (answer->startsWith("ok ")) {
        out << QString::fromUtf8(answer->mid(3)) << '\n';
        return Success;
    }
    err << "tavrel: " << QString::fromUtf8(answer->mid(answer->indexOf(' ') + 1)) << '\n';
    return answer->startsWith("refused ") ? BadUsage : SomeCheckFailed;
}

} // namespace CommandLine
