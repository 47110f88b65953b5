#include "app/Main_frm.h"
#include "app/StartGate.h"
#include "check/Download.h"
#include "cli/CommandLine.h"
#include "common/Startup.h"
#include "desktop/Help_frm.h"
#include "desktop/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SignalWatcher.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QSessionManager>
#include <cstdio>

namespace {
// Whether the window system Qt would pick can be reached; without it Qt aborts the process.
bool DisplayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM").split(':').first();
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x11 || wayland;
    if (platform == "xcb")
        return x11;
    if (platform.startsWith("wayland"))
        return wayland;
    return true; // offscreen, vnc, ...
}

void ApplyTestDeadline()
{
    // Tests of the real program shorten the whole-download deadline; it never grows.
    const int deadline = qEnvironmentVariableIntValue("TAVREL_DOWNLOAD_DEADLINE_MS");
    if (deadline > 0 && deadline < DownloadDeadlineMs)
        DownloadDeadlineMs = deadline;
}

// Checking from a terminal needs no display: no window system is touched.
int RunHeadless(int argc, char **argv, const TArguments &arguments)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavrel"));
    return CommandLine::Run(arguments);
}

void DescribeApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));
    InstallMessageBoxHandler();
}

// The ways the system and a second start reach the running program.
void ConnectEndAndRaise(QApplication &app, TMainFrm &mainFrm, TSignalWatcher &signals,
                        TSingleInstance &instance)
{
    QObject::connect(&signals, &TSignalWatcher::TerminationRequested, &mainFrm,
                     &TMainFrm::HandleQueryEndSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainFrm,
                     [&mainFrm](QSessionManager &) { mainFrm.HandleQueryEndSession(); });
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &mainFrm,
                     &TMainFrm::RestoreAndRaise);
    QObject::connect(&instance, &TSingleInstance::CloseRequested, &mainFrm, &QWidget::close);
    instance.SetAddHandler(
            [&mainFrm](const QByteArray &request) { return mainFrm.AddFromCommandLine(request); });
}

int RunDesktop(QApplication &app, const TArguments &arguments)
{
    TSingleInstance instance;
    if (!TakeOverOrHandOver(instance))
        return 0;

    TMainFrm mainFrm;
    TSignalWatcher signals;
    ConnectEndAndRaise(app, mainFrm, signals, instance);
    if (mainFrm.FormCreate(arguments) == TMainFrm::StartResult::Quit) {
        // The session ended during the start-up, or a list saved by a later release: nothing
        // is shown but the help on backups, when it was asked for, and nothing is saved.
        if (mainFrm.EndRequested() || !mainFrm.RestoreHelpWanted)
            return 0;
        ShowHelp(QStringLiteral("Restore.htm"), nullptr);
        return app.exec();
    }
    if (arguments.Minimized)
        mainFrm.showMinimized();
    else
        mainFrm.show();
    return app.exec();
}
} // namespace

int main(int argc, char **argv)
{
    ApplyTestDeadline();
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const TArguments arguments = TArguments::Parse(words);
    if (arguments.Headless())
        return RunHeadless(argc, argv, arguments);

    const QString pathProblem = Paths::Problem();
    if (!pathProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(pathProblem));
        return 2;
    }
    if (!DisplayReachable()) {
        std::fprintf(stderr,
                     "Tavrel needs a graphical desktop; see tavrel --help for checking "
                     "from a terminal.\n");
        return 2;
    }
    QApplication app(argc, argv);
    DescribeApplication();
    if (arguments.Run == TArguments::Mode::Uninstall) {
        Uninstall(AskUser);
        return 0;
    }
    return RunDesktop(app, arguments);
}
