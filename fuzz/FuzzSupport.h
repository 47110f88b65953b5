#pragma once

// What the fuzz targets share: a scratch folder for the readers that take a file name, a
// message handler that answers without a window, and a check that stops the run with a
// message (libFuzzer keeps the input that made it fail).

#include "platform/Messages.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort(); \
        } \
    } while (false)

namespace Fuzz {

// A folder of this process, in memory when the system has /dev/shm: the readers under test
// take file names, and each input is written there first.
inline const QString &ScratchFolder()
{
    // scripts/fuzz names a parent that it removes afterwards, also after a crash.
    const QString parent = qEnvironmentVariableIsSet("TAVREL_FUZZ_SCRATCH")
            ? qEnvironmentVariable("TAVREL_FUZZ_SCRATCH")
            : QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                        : QDir::tempPath();
    static QTemporaryDir dir(parent + QStringLiteral("/tavrel-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        std::abort();
    }
    static const QString path = dir.path();
    return path;
}

inline QString WriteScratchFile(const QString &name, const QByteArray &data)
{
    const QString fileName = ScratchFolder() + QLatin1Char('/') + name;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(fileName));
        std::abort();
    }
    return fileName;
}

// Every question is answered with `answer`; nothing is shown.
inline void AnswerMessages(MsgResult answer)
{
    SetMessageHandler([answer](const TMessage &) { return answer; });
}

// True when the text holds no half of a surrogate pair, that is, when it survives UTF-8.
inline bool WholeCharacters(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return false;
    }
    return true;
}

// Splits an input into `count` parts at the byte 0xFF (which UTF-8 never holds); the last
// part is the rest, separators and all. Missing parts are empty.
inline QList<QByteArray> SplitInput(const uint8_t *data, size_t size, int count)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() < count - 1) {
        const qsizetype at = all.indexOf('\xff', from);
        if (at < 0)
            break;
        parts.append(all.mid(from, at - from));
        from = at + 1;
    }
    parts.append(all.mid(from));
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}

} // namespace Fuzz
