// jq filters run in a short-lived child process: libjq cannot be interrupted, so a filter
// that loops for ever or builds an enormous value is ended by the child's CPU and memory
// limits, and the parent reads a bounded answer through a pipe. The child only runs libjq
// and leaves with _exit, so forking from a threaded Qt program is safe.

#include "filter/Select.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The library's header has no C++ linkage of its own.
extern "C" {
#include <jq.h>
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

// What one filter may use: CPU seconds, memory above what the program already holds, the
// size of its results, and the time the parent waits in all. A build with the address
// sanitizer runs several times slower, so its times are longer.
constexpr rlim_t MaxCpuSeconds = AddressSanitizer ? 10 : 2;
constexpr rlim_t MaxExtraMemory = 512 * 1024 * 1024;
constexpr qsizetype MaxResult = 16 * 1024 * 1024;
constexpr int MaxWaitMs = AddressSanitizer ? 40'000 : 10'000;

// The child's answer: a first byte that says what follows.
constexpr char AnswerOk = 'O';
constexpr char AnswerCompile = 'C';
constexpr char AnswerRun = 'R';
constexpr char AnswerInput = 'I';
constexpr char AnswerTooLarge = 'L';
constexpr char AnswerMemory = 'M';
constexpr int ExitMemory = 3;

// The child's side, written with raw calls only.
class TChild
{
public:
    explicit TChild(int fd)
        : m_fd(fd)
    { }

    [[noreturn]] void Run(const QByteArray &filter, const QByteArray *json)
    {
        jq_state *jq = jq_init();
        if (!jq)
            Answer(AnswerMemory, "out of memory");
        jq_set_nomem_handler(
                jq, [](void *) { _exit(ExitMemory); }, nullptr);
        jq_set_error_cb(jq, &TChild::OnError, this);
        jq_set_debug_cb(
                jq, [](void *, jv value) { jv_free(value); }, nullptr);
        if (!jq_compile(jq, filter.constData()))
            Answer(AnswerCompile,
                   m_error.isEmpty() ? QByteArray("it cannot be compiled") : m_error);
        if (!json)
            Answer(AnswerOk, {});

        jv_parser *parser = jv_parser_new(0);
        jv_parser_set_buf(parser, json->constData(), int(json->size()), 0);
        bool any = false;
        while (true) {
            jv input = jv_parser_next(parser);
            if (!jv_is_valid(input)) {
                if (jv_invalid_has_msg(jv_copy(input))) {
                    jv message = jv_invalid_get_msg(input);
                    const QByteArray text(jv_string_value(message));
                    jv_free(message);
                    Answer(AnswerInput, text);
                }
                jv_free(input);
                break;
            }
            any = true;
            jq_start(jq, input, 0);
            while (true) {
                jv result = jq_next(jq);
                if (!jv_is_valid(result)) {
                    if (jv_invalid_has_msg(jv_copy(result))) {
                        jv message = jv_invalid_get_msg(result);
                        QByteArray text;
                        if (jv_get_kind(message) == JV_KIND_STRING) {
                            text = jv_string_value(message);
                            jv_free(message);
                        } else {
                            jv dumped = jv_dump_string(message, 0);
                            text = QByteArray(jv_string_value(dumped)) + " (not a string)";
                            jv_free(dumped);
                        }
                        Answer(AnswerRun, text);
                    }
                    jv_free(result);
                    break;
                }
                if (jv_get_kind(result) == JV_KIND_STRING) {
                    Add(jv_string_value(result), jv_string_length_bytes(jv_copy(result)));
                    jv_free(result);
                } else {
                    jv dumped = jv_dump_string(result, 0);
                    Add(jv_string_value(dumped), jv_string_length_bytes(jv_copy(dumped)));
                    jv_free(dumped);
                }
            }
        }
        if (!any)
            Answer(AnswerInput, "the page is empty");
        Answer(AnswerOk, m_out);
    }

private:
    static void OnError(void *self, jv message)
    {
        auto *child = static_cast<TChild *>(self);
        if (child->m_error.isEmpty() && jv_get_kind(message) == JV_KIND_STRING)
            child->m_error = QByteArray(jv_string_value(message));
        jv_free(message);
    }

    void Add(const char *text, int size)
    {
        if (m_any)
            m_out += '\n';
        m_any = true;
        m_out.append(text, size);
        if (m_out.size() > MaxResult)
            Answer(AnswerTooLarge, {});
    }

    [[noreturn]] void Answer(char kind, const QByteArray &text)
    {
        const QByteArray answer = kind + text;
        qsizetype written = 0;
        while (written < answer.size()) {
            const ssize_t n =
                    write(m_fd, answer.constData() + written, size_t(answer.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += n;
        }
        _exit(0);
    }

    int m_fd;
    QByteArray m_error;
    QByteArray m_out;
    bool m_any = false;
};

// The virtual memory the program holds now, from /proc/self/statm.
rlim_t CurrentMemory()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray pages = statm.readAll().split(' ').value(0);
    return rlim_t(pages.toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

struct TJqRun
{
    bool Ok = false;
    QString Output; // the results, or why there are none
    bool Compile = false; // the filter itself is at fault
};

TJqRun RunJq(const QString &filter, const QByteArray *json)
{
    TJqRun run;
    const QByteArray program = filter.toUtf8();
    if (program.contains('\0')) {
        run.Output = QStringLiteral("the filter holds a NUL character");
        run.Compile = true;
        return run;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        run.Output = QString::fromLocal8Bit(strerror(errno));
        return run;
    }
    const rlim_t memory = CurrentMemory() + MaxExtraMemory;
    const pid_t pid = fork();
    if (pid < 0) {
        run.Output = QString::fromLocal8Bit(strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        close(fds[0]);
        // Nothing the filter does (debug, stderr, input_filename) reaches the terminal.
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        // The program's own signal handlers are not the child's.
        for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXCPU})
            signal(number, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const rlimit cpu{MaxCpuSeconds, MaxCpuSeconds + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        if (!AddressSanitizer) {
            const rlimit as{memory, memory};
            setrlimit(RLIMIT_AS, &as);
        }
        TChild(fds[1]).Run(program, json);
    }
    close(fds[1]);

    QByteArray answer;
    bool tooLarge = false;
    bool timedOut = false;
    const QDeadlineTimer deadline(MaxWaitMs);
    char buffer[65536];
    while (true) {
        pollfd fd{fds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
        if (answer.size() > MaxResult + 1) {
            tooLarge = true;
            break;
        }
    }
    close(fds[0]);
    if (timedOut || tooLarge)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }

    const bool signalled = WIFSIGNALED(status);
    // Checked first: the parent kills a child whose result it has cut off.
    if (tooLarge || (!answer.isEmpty() && answer.at(0) == AnswerTooLarge)) {
        run.Output = QStringLiteral("the filter's result is larger than %1 MB")
                             .arg(MaxResult / (1024 * 1024));
        return run;
    }
    if (timedOut || (signalled && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))) {
        run.Output = QStringLiteral("the filter took too long");
        return run;
    }
    if ((WIFEXITED(status) && WEXITSTATUS(status) == ExitMemory)
        || (!answer.isEmpty() && answer.at(0) == AnswerMemory)) {
        run.Output = QStringLiteral("the filter needs too much memory");
        return run;
    }
    if (answer.isEmpty()) {
        run.Output = signalled
                ? QStringLiteral("the filter stopped (signal %1)").arg(WTERMSIG(status))
                : QStringLiteral("the filter stopped");
        return run;
    }
    const QString text = QString::fromUtf8(answer.mid(1));
    switch (answer.at(0)) {
    case AnswerOk:
        run.Ok = true;
        run.Output = text;
        break;
    case AnswerCompile:
        run.Compile = true;
        // "jq: error: ... at <top-level>, line 1:" and the program: the first line says it.
        run.Output = text.section(QLatin1Char('\n'), 0, 0).remove(QStringLiteral("jq: error: "));
        break;
    case AnswerInput:
        run.Output = QStringLiteral("the page is not JSON (%1)").arg(text);
        break;
    default:
        run.Output = text;
    }
    return run;
}

} // namespace

TSelection SelectJson(const QByteArray &json, const QString &filter)
{
    TSelection selection;
    if (filter.trimmed().isEmpty()) {
        selection.ErrorText = QStringLiteral("The jq filter is empty");
        return selection;
    }
    const TJqRun run = RunJq(filter, &json);
    if (run.Ok) {
        selection.Ok = true;
        selection.Content = run.Output;
    } else {
        selection.ErrorText = run.Compile
                ? QStringLiteral("This jq filter is not valid: %1").arg(run.Output)
                : QStringLiteral("The jq filter failed: %1").arg(run.Output);
    }
    return selection;
}

QString JqError(const QString &filter)
{
    if (filter.trimmed().isEmpty())
        return QStringLiteral("The jq filter is empty");
    const TJqRun run = RunJq(filter, nullptr);
    return run.Ok ? QString() : run.Output;
}
