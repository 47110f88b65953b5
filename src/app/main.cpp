/*
 * Starts the program: names the application, runs an uninstall when asked, and lets only one
 * instance run, a second start asking the running one to raise its window and then ending.
 * Termination signals, the session manager and later starts are wired to the window before
 * FormCreate runs; then the window is shown, minimised when asked.
 */
#include "app/Main_frm.h"
#include "app/MessageBox.h"
#include "common/Help_frm.h"
#include "common/Startup.h"
#include "platform/SignalWatcher.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrel"));
    QApplication::setApplicationVersion(QStringLiteral(TAVREL_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));
    InstallMessageBoxHandler();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    // /uninstall counts only as the first argument and ends the run before the single-instance
    // guard.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("/uninstall")) {
        Uninstall();
        return 0;
    }

    TSingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        instance.SendToRunning("raise");
        return 0;
    }

    // Every --minimized is removed, so FormCreate's command-line parsing never sees it.
    const bool minimized = arguments.removeAll(QStringLiteral("--minimized")) > 0;

    TMainFrm mainFrm;
    TSignalWatcher signals;
    QObject::connect(&signals, &TSignalWatcher::TerminationRequested, &mainFrm,
                     &TMainFrm::HandleQueryEndSession);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainFrm,
                     [&mainFrm](QSessionManager &) { mainFrm.HandleQueryEndSession(); });
    QObject::connect(&instance, &TSingleInstance::RaiseRequested, &mainFrm,
                     &TMainFrm::RestoreAndRaise);
    // A close asked for by another start goes through closeEvent and so may only minimise the
    // window.
    QObject::connect(&instance, &TSingleInstance::CloseRequested, &mainFrm, &QWidget::close);

    if (mainFrm.FormCreate(arguments) == TMainFrm::StartResult::Quit) {
        // A list saved by a later release: nothing is shown but the help on backups,
        // when it was asked for, and nothing is saved.
        if (!mainFrm.RestoreHelpWanted)
            return 0;
        ShowHelp(QStringLiteral("Restore.htm"), nullptr);
        return app.exec();
    }
    if (minimized)
        mainFrm.showMinimized();
    else
        mainFrm.show();
    return app.exec();
}
