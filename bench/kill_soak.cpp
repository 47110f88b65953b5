// Saves that survive a kill: runs `tavrel --check-all` on a list of pages served from the
// loopback range again and again, kills it with SIGKILL at random moments (a third of the
// rounds while it writes the list), and after each round reads the list with the program's own
// reader: it must be whole and hold every page, either as it was before the round or as the
// round's sweep left it, never a mix.
//
// The save writes an unnamed temporary file in the list's folder, gives it a name and renames
// it over the list, all within milliseconds. The folder is watched: the temporary file's
// opening (reported under the name "#<inode>") starts the save, the rename of a file onto the
// list ends it. A kill aimed at the save comes a random time after its start, up to a little
// more than a save lasts when nothing stops it; whether it landed before the rename is told
// by the events the save left.
//
//   build/bench/kill_soak [rounds] [pages] [program]
#include "FolderWatch.h"
#include "check/Region.h"
#include "common/Utils.h"
#include "model/PageList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {
int currentRound = 0;

// The page at /page/<n> in the present round.
QByteArray pageBody(int round, const QByteArray &number)
{
    return "<html><body>round " + QByteArray::number(round) + " page " + number + "</body></html>";
}

// Answers every request on a kept-alive connection at once with the page of the round.
class RoundServer : public QTcpServer
{
protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                const qsizetype slash = head.indexOf("/page/");
                const QByteArray number = slash < 0
                        ? QByteArray()
                        : head.mid(slash + 6, head.indexOf(' ', slash) - slash - 6);
                const QByteArray body = pageBody(currentRound, number);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            }
        });
    }
};

enum class KillMode { Anytime, DuringSave, NearTheEnd };

QStringList tempFiles(const QDir &dir, const QString &listName)
{
    QStringList found;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // QSaveFile writes "<name>.XXXXXX" beside the file it replaces.
        if (name.startsWith(listName + QLatin1Char('.')) && name.size() == listName.size() + 7)
            found << name;
    }
    return found;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? atoi(argv[1]) : 200;
    const int pageCount = argc > 2 ? atoi(argv[2]) : 2000;
    const QString program = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                     : QCoreApplication::applicationDirPath() + "/../src/tavrel";

    constexpr int Hosts = 10;
    std::vector<std::unique_ptr<RoundServer>> servers;
    for (int h = 0; h < Hosts; ++h) {
        servers.push_back(std::make_unique<RoundServer>());
        if (!servers.back()->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(h + 1))))
            return 1;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    QDir().mkpath(dir.path() + "/runtime");
    QFile::setPermissions(dir.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (dir.path() + "/runtime").toUtf8());
    const QString listName = QStringLiteral("pages.dat");
    const QString list = dir.path() + "/lists/" + listName;
    QDir().mkpath(dir.path() + "/lists");
    const QString ini = dir.path() + "/prefs.ini";
    {
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write("[Integers]\nMaxConns=30\n");
    }

    // The pages, and what each round's sweep stores for them.
    QStringList urls;
    {
        SetPagesFileOption(list);
        TPageList pages;
        QList<TWebPage *> made;
        for (int i = 0; i < pageCount; ++i) {
            auto *page = new TWebPage;
            page->SetDescription(QStringLiteral("Page %1").arg(i));
            const RoundServer &server = *servers.at(size_t(i % Hosts));
            page->URL = QStringLiteral("http://%1:%2/page/%3")
                                .arg(server.serverAddress().toString())
                                .arg(server.serverPort())
                                .arg(i);
            urls << page->URL;
            made << page;
        }
        pages.AddMany(made);
        if (!pages.SavePages())
            return 1;
    }
    const auto checksumOf = [](int round, int page) {
        return RegionChecksum(pageBody(round, QByteArray::number(page)), {}, {}).Checksum;
    };
    // "old": the file as it was before the round, byte for byte; "new": whole, every page in
    // its place, each with what this round's server sent; anything else is a lost list.
    const auto classify = [&](const QByteArray &before, int round, QString *why) -> QString {
        QFile file(list);
        if (!file.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("no list file");
            return QStringLiteral("lost");
        }
        if (file.readAll() == before)
            return QStringLiteral("old");
        TPageList pages;
        if (!pages.LoadPages(AskUser)) {
            *why = QStringLiteral("the list does not load");
            return QStringLiteral("lost");
        }
        if (pages.Count() != pageCount) {
            *why = QStringLiteral("%1 pages").arg(pages.Count());
            return QStringLiteral("lost");
        }
        for (int i = 0; i < pageCount; ++i) {
            const TWebPage *page = pages.Items(i);
            if (page->URL != urls.at(i) || page->NoChecksum
                || page->Checksum != checksumOf(round, i)) {
                *why = QStringLiteral("page %1 is not from this round").arg(i);
                return QStringLiteral("lost");
            }
        }
        return QStringLiteral("new");
    };

    // How long a save lasts from the opening of its temporary file to the rename, in µs.
    qint64 saveWindowUs = 0;
    struct TRound
    {
        bool Killed = false;
        bool SaveSeen = false; // the save began
        bool Renamed = false; // the new list took the old one's place
        bool KillAimedAtSave = false;
        qint64 SaveUs = -1; // from the save's start to the rename, when both were seen
        unsigned DelayUs = 0;
    };
    const auto runRound = [&](int round, KillMode mode, qint64 killAtMs, bool kill, TRound *r) {
        currentRound = round;
        *r = {};
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // The save is over in milliseconds: the list's folder is watched from a thread of its
        // own, which kills when the save has run for the round's delay.
        std::atomic<pid_t> pid{0};
        std::atomic<bool> seen{false}, renamed{false}, killedInSave{false};
        std::atomic<qint64> saveUs{-1};
        const bool killInSave = kill && mode == KillMode::DuringSave;
        const unsigned delayUs = unsigned(
                QRandomGenerator::global()->bounded(qMax<qint64>(saveWindowUs * 5 / 4, 1)));
        const QByteArray listFileName = QFile::encodeName(listName);
        using Clock = std::chrono::steady_clock;
        TFolderWatch watcher(
                dir.path() + "/lists", IN_OPEN | IN_MOVED_TO,
                [&, started = Clock::time_point()](uint32_t mask, const QByteArray &name) mutable {
                    if ((mask & IN_MOVED_TO) && name == listFileName && seen) {
                        renamed = true;
                        saveUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now()
                                                                                       - started)
                                         .count();
                    }
                    // The save's unnamed temporary file; the list is only ever read before.
                    if (!(mask & IN_OPEN) || !name.startsWith('#') || seen)
                        return;
                    seen = true;
                    started = Clock::now();
                    if (killInSave && pid > 0) {
                        // Sleeping is too coarse for the shortest delays.
                        while (Clock::now() - started < std::chrono::microseconds(delayUs)) { }
                        ::kill(pid, SIGKILL);
                        killedInSave = true;
                    }
                });
        const auto killNow = [&] {
            if (r->Killed || process.state() == QProcess::NotRunning)
                return;
            ::kill(pid_t(process.processId()), SIGKILL);
            r->Killed = true;
        };
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, killNow);
        QObject::connect(&process, &QProcess::finished, &app, &QCoreApplication::quit);
        process.start(program, {"--check-all", "-pages", list, "-prefs", ini});
        if (!process.waitForStarted()) {
            return -1;
        }
        pid = pid_t(process.processId());
        if (kill && mode != KillMode::DuringSave)
            timer.start(int(killAtMs));
        app.exec();
        // The events of the save reach the watcher after the program has ended.
        QElapsedTimer drain;
        drain.start();
        while (seen && !renamed && drain.elapsed() < 100)
            QThread::msleep(5);
        watcher.Stop();
        r->SaveSeen = seen;
        r->Renamed = renamed;
        r->Killed = r->Killed || killedInSave;
        r->KillAimedAtSave = killedInSave;
        r->SaveUs = saveUs;
        r->DelayUs = delayUs;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    };

    // A first sweep without a kill: how long one takes, and its save.
    QElapsedTimer clock;
    clock.start();
    TRound r;
    const int firstExit = runRound(1, KillMode::Anytime, 0, false, &r);
    const qint64 sweepMs = clock.elapsed();
    QString why;
    QByteArray before = QByteArray();
    if (firstExit != 0 || classify(before, 1, &why) != QLatin1String("new") || r.SaveUs < 0) {
        std::printf("the first sweep failed: exit %d, %s%s\n", firstExit, qPrintable(why),
                    r.SaveUs < 0 ? ", its save was not seen" : "");
        return 1;
    }
    saveWindowUs = r.SaveUs;
    std::printf("%d pages on %d hosts, a whole sweep takes %lld ms, its save %lld µs\n", pageCount,
                Hosts, (long long)sweepMs, (long long)saveWindowUs);
    std::fflush(stdout);

    int lost = 0, keptOld = 0, keptNew = 0, killedRounds = 0, maxTemp = 0;
    int aimedAtSave = 0, killedBeforeSave = 0, killedInSave = 0, killedAfterSave = 0;
    int inSaveButNew = 0; // a kill before the rename that still left the new list: not possible
    for (int round = 2; round < rounds + 2; ++round) {
        QFile file(list);
        file.open(QIODevice::ReadOnly);
        before = file.readAll();
        file.close();
        const KillMode mode = KillMode((round - 2) % 3);
        qint64 killAt = 0;
        if (mode == KillMode::Anytime)
            killAt = QRandomGenerator::global()->bounded(sweepMs * 11 / 10 + 1);
        else if (mode == KillMode::NearTheEnd)
            killAt = sweepMs * 9 / 10 + QRandomGenerator::global()->bounded(sweepMs / 5 + 1);
        const int exitCode = runRound(round, mode, killAt, true, &r);
        if (exitCode == -1) {
            std::printf("round %d: the program did not start\n", round - 1);
            return 1;
        }
        const bool inSave = r.Killed && r.SaveSeen && !r.Renamed;
        killedRounds += r.Killed ? 1 : 0;
        aimedAtSave += r.KillAimedAtSave ? 1 : 0;
        killedBeforeSave += r.Killed && !r.SaveSeen ? 1 : 0;
        killedInSave += inSave ? 1 : 0;
        killedAfterSave += r.Killed && r.Renamed ? 1 : 0;
        const QString outcome = classify(before, round, &why);
        if (outcome == QLatin1String("lost")) {
            ++lost;
            QFile::copy(list, list + QStringLiteral(".lost%1").arg(round));
        }
        inSaveButNew += inSave && outcome == QLatin1String("new") ? 1 : 0;
        keptOld += outcome == QLatin1String("old") ? 1 : 0;
        keptNew += outcome == QLatin1String("new") ? 1 : 0;
        maxTemp = qMax(maxTemp, int(tempFiles(QDir(dir.path() + "/lists"), listName).size()));
        static const char *const modes[] = {"at any time", "while saving", "near the end"};
        QString when;
        if (mode == KillMode::DuringSave)
            when = QStringLiteral(" (%1 µs into it)").arg(r.DelayUs);
        else
            when = QStringLiteral(" (%1 ms)").arg(killAt);
        const char *what = !r.Killed ? "not killed"
                : inSave             ? "killed inside the save"
                : r.Renamed          ? "killed after the save"
                : r.SaveSeen         ? "killed"
                                     : "killed before the save";
        std::printf("round %3d: kill %s%s, %s, exit %d: %s list%s\n", round - 1, modes[int(mode)],
                    qPrintable(when), what, exitCode, qPrintable(outcome),
                    outcome == QLatin1String("lost") ? qPrintable(QStringLiteral(" (") + why + ')')
                                                     : "");
        std::fflush(stdout);
    }

    // An uninterrupted start afterwards clears what killed saves left behind.
    runRound(rounds + 2, KillMode::Anytime, 0, false, &r);
    const int tempLeft = int(tempFiles(QDir(dir.path() + "/lists"), listName).size());
    std::printf("\n%d rounds: %d killed (%d before the save began, %d inside the save, %d after "
                "it); %d kills aimed at the save, which lasts about %lld µs\n"
                "%d kept the old list, %d the new one; lists lost: %d\n"
                "temporary files beside the list: at most %d between rounds, %d after a "
                "start that was not killed\n",
                rounds, killedRounds, killedBeforeSave, killedInSave, killedAfterSave, aimedAtSave,
                (long long)saveWindowUs, keptOld, keptNew, lost, maxTemp, tempLeft);
    if (inSaveButNew > 0)
        std::printf("%d rounds killed inside the save kept the new list: the watch missed the "
                    "rename\n",
                    inSaveButNew);
    return lost == 0 ? 0 : 1;
}
