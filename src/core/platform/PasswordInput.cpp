/*
 * Reads a password from standard input. Piped input is taken whole, up to a bound. On a terminal,
 * the prompt goes to standard error and one line is read with echo switched off, then echo is
 * restored. Input longer than MaxPassword gives none instead of a shortened password.
 */
#include "platform/PasswordInput.h"

#include <QByteArray>
#include <cerrno>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
// Longer is no password: the rest of a mistaken pipe is not read.
constexpr qsizetype MaxPassword = 64 * 1024;

QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[4096];
    // The size is checked before each read, so at most MaxPassword plus one buffer is read, and
    // the caller treats anything over MaxPassword as too long.
    while (data.size() <= MaxPassword) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        data.append(buffer, got);
    }
    return data;
}

QByteArray readLine(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() <= MaxPassword) {
        // The terminal is read one byte at a time, so nothing after the line break is taken from
        // it.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line.append(c);
    }
    return line;
}

QByteArray withoutLineEnd(QByteArray text)
{
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    return text;
}
} // namespace

std::optional<QString> ReadPassword(const QString &prompt)
{
    if (!::isatty(STDIN_FILENO)) {
        const QByteArray data = readAll(STDIN_FILENO);
        if (data.size() > MaxPassword)
            return std::nullopt;
        return QString::fromUtf8(withoutLineEnd(data));
    }
    termios old = {};
    // Echo is changed and restored only when the current terminal settings could be read.
    // TCSAFLUSH also discards input typed before the prompt.
    const bool quiet = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (quiet) {
        termios noEcho = old;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    const QByteArray line = readLine(STDIN_FILENO);
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The typed line break was not echoed.
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (line.size() > MaxPassword)
        return std::nullopt;
    return QString::fromUtf8(withoutLineEnd(line));
}
