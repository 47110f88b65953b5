#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR at a fresh temporary folder and
// sets the time zone to UTC, so that no test touches the real user's files.
class TTestEnv
{
public:
    TTestEnv();
    QString Root() const { return m_dir.path(); }
    QString ConfigHome() const;
    QString DataHome() const;
    QString DataFolder() const; // DataHome() + "/Tavrel"
    // Empties the folders again (between test functions).
    void Reset();

private:
    QTemporaryDir m_dir;
};

// The environment of this test program, made by TAVREL_TEST_MAIN.
TTestEnv &TestEnvironment();

// Reads a whole file; empty when missing.
QByteArray ReadFileBytes(const QString &fileName);
bool WriteFileBytes(const QString &fileName, const QByteArray &data);
QByteArray FromHex(const char *hex); // "02 01 0C" -> bytes

// A QTest main that sets up the test environment before the application object exists.
#define TAVREL_TEST_MAIN(TestClass, AppClass) \
    int main(int argc, char **argv) \
    { \
        TestEnvironment(); \
        AppClass app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestClass test; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&test, argc, argv); \
    }
