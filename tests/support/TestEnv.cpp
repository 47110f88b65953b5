/*
 * Gives each test program a private XDG folder tree under one temporary folder and UTC time, plus
 * small file and hex helpers. TestEnvironment creates the single instance on its first call.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <ctime>

TTestEnv::TTestEnv()
{
    qputenv("TZ", "UTC");
    // tzset makes the C library's time functions reread TZ, which setting the variable alone does
    // not.
    tzset();
    Reset();
}

QString TTestEnv::ConfigHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

QString TTestEnv::DataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString TTestEnv::DataFolder() const
{
    return DataHome() + QStringLiteral("/Tavrel");
}

void TTestEnv::Reset()
{
    QDir(ConfigHome()).removeRecursively();
    QDir(DataHome()).removeRecursively();
    QDir().mkpath(ConfigHome());
    QDir().mkpath(DataHome());
    QDir().mkpath(m_dir.path() + QStringLiteral("/runtime"));
    // Owner-only permissions match what Qt expects of XDG_RUNTIME_DIR; looser ones make it warn.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
    qputenv("XDG_DATA_HOME", DataHome().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (m_dir.path() + QStringLiteral("/runtime")).toUtf8());
}

TTestEnv &TestEnvironment()
{
    static TTestEnv environment;
    return environment;
}

QByteArray ReadFileBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WriteFileBytes(const QString &fileName, const QByteArray &data)
{
    QFile file(fileName);
    // True only when the file opened and every byte was written; a short write returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray FromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}
