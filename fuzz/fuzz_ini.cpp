// The INI file: read, written back unchanged byte for byte, then given the values that an
// export writes, which read back as written and survive a reload.

#include "FuzzSupport.h"

#include "platform/IniFile.h"

namespace {
// Both section names are used twice: first to read whatever the input holds under them, then to
// write known values over it.
const QString Strings = QStringLiteral("Strings");
const QString Integers = QStringLiteral("Integers");
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("prefs.ini"), bytes);

    TIniFile ini(fileName);
    // Any bytes must load, and Contents must give back exactly the bytes that were read, so a
    // plain load never rewrites the file.
    FUZZ_CHECK(ini.Load());
    FUZZ_CHECK(ini.Contents() == bytes);
    for (const QString &section : {Strings, Integers}) {
        const QStringList names = ini.ReadSection(section);
        const QList<QPair<QString, QString>> values = ini.ReadSectionValues(section);
        FUZZ_CHECK(names.size() == values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            FUZZ_CHECK(names.at(i) == values.at(i).first);
            FUZZ_CHECK(ini.ReadString(section, names.at(i), QString()) == values.at(i).second);
            bool ok = false;
            // The default -7 is expected whenever the text is not a whole base-10 number: "12x"
            // fails toInt, so ReadInteger must return -7, while "12" returns 12.
            const int number = values.at(i).second.toInt(&ok, 10);
            FUZZ_CHECK(ini.ReadInteger(section, names.at(i), -7) == (ok ? number : -7));
        }
    }

    // "Interval" and "interval" name the same key when case is ignored, so the later write must
    // win; readsBack asks for "INTERVAL" and expects 60.
    const QList<QPair<QString, QString>> written = {
            {QStringLiteral("Interval"), QStringLiteral("1440")},
            {QStringLiteral("Left"), QStringLiteral("-1")},
            {QStringLiteral("interval"), QStringLiteral("60")},
    };
    ini.WriteStrings(Integers, written);
    ini.WriteString(Strings, QStringLiteral("UserAgent"), QStringLiteral("Tavrel/1.0"));
    ini.WriteInteger(Strings, QStringLiteral("Height"), 600);
    const auto readsBack = [](const TIniFile &file) {
        FUZZ_CHECK(file.ReadInteger(Integers, QStringLiteral("INTERVAL"), 0) == 60);
        FUZZ_CHECK(file.ReadInteger(Integers, QStringLiteral("Left"), 0) == -1);
        FUZZ_CHECK(file.ReadString(Strings, QStringLiteral("UserAgent"), QString())
                   == QStringLiteral("Tavrel/1.0"));
        FUZZ_CHECK(file.ReadInteger(Strings, QStringLiteral("Height"), 0) == 600);
    };
    readsBack(ini);

    // Reloading the written contents from a second file shows the values survive a save as well as
    // living in memory.
    const QByteArray saved = ini.Contents();
    TIniFile reloaded(Fuzz::WriteScratchFile(QStringLiteral("saved.ini"), saved));
    FUZZ_CHECK(reloaded.Load());
    readsBack(reloaded);
    return 0;
}
