/*
 * Formats times, minute counts and the program's version as display text, names Windows releases
 * and the running system for the user agent, and works out where the page list and backup files
 * live. PageListFileName works out its name once and keeps it in a function-local static.
 * SetPagesFileOption and ResetPageListFileName both clear that kept name, so the next call works
 * it out again from the current option.
 */
#include "common/Utils.h"

#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QSysInfo>

QString DateTimeText(qint64 time)
{
    static const char *const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int day = d.day();
    // Only the listed days get another suffix, so 11, 12 and 13 fall through to "th", as do 4 to
    // 20 and 24 to 30.
    const char *suffix = "th";
    if (day == 1 || day == 21 || day == 31)
        suffix = "st";
    else if (day == 2 || day == 22)
        suffix = "nd";
    else if (day == 3 || day == 23)
        suffix = "rd";
    // %2i pads the hour to two places with a blank, so 9:05:07 on 1 March 2012 gives "1st March
    // 2012 -  9:05.07".
    return QString::asprintf("%i%s %s %i - %2i:%02i.%02i", day, suffix, months[d.month() - 1],
                             d.year(), t.hour(), t.minute(), t.second());
}

QString DatestampText(qint64 time)
{
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    // Fixed-width fields from the year down to the second, so for four-digit years these strings
    // sort in time order.
    return QString::asprintf("%i%02i%02i%02i%02i%02i", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString IntervalText(int m)
{
    // Worked example: 1501 minutes is 1 day (1440), 61 % 60 gives 1 hour, 1501 % 60 gives 1
    // minute, so "1 day, 1 hour and 1 minute".
    const int days = m / 1440;
    const int hours = (m % 1440) / 60;
    const int minutes = m % 60;
    if (days == 0 && hours == 0 && minutes == 0)
        return QStringLiteral("Less than 1 minute");
    QString text;
    if (days > 0) {
        text += QString::number(days) + QLatin1String(" day");
        if (days != 1)
            text += QLatin1Char('s');
        // A comma follows the days only when both hours and minutes come after them. When just one
        // comes after, " and" joins it, e.g. 1445 minutes gives "1 day and 5 minutes".
        if (hours > 0 && minutes > 0)
            text += QLatin1Char(',');
        if ((hours > 0) != (minutes > 0))
            text += QLatin1String(" and");
        if (hours > 0 || minutes > 0)
            text += QLatin1Char(' ');
    }
    if (hours > 0) {
        text += QString::number(hours) + QLatin1String(" hour");
        if (hours != 1)
            text += QLatin1Char('s');
        if (minutes > 0)
            text += QLatin1String(" and ");
    }
    if (minutes > 0) {
        text += QString::number(minutes) + QLatin1String(" minute");
        if (minutes != 1)
            text += QLatin1Char('s');
    }
    return text;
}

const TVersion &ProgramVersion()
{
    // Built once from the build's version macros. Beta and private are both false, so BuildText()
    // gives an empty string.
    static const TVersion version{TAVREL_VERSION_MAJOR,
                                  TAVREL_VERSION_MINOR,
                                  TAVREL_VERSION_RELEASE,
                                  TAVREL_VERSION_BUILD,
                                  false,
                                  false};
    return version;
}

QString VersionText()
{
    const TVersion &v = ProgramVersion();
    return QStringLiteral("%1.%2.%3").arg(v.Major).arg(v.Minor).arg(v.Release);
}

QString BuildText(const TVersion &v)
{
    if (!v.IsBeta && !v.IsPrivate)
        return {};
    // With both flags set the text is " (Beta/Private build)".
    QString text = QStringLiteral(" (");
    if (v.IsBeta)
        text += QLatin1String("Beta");
    if (v.IsBeta && v.IsPrivate)
        text += QLatin1Char('/');
    if (v.IsPrivate)
        text += QLatin1String("Private build");
    return text + QLatin1Char(')');
}

QString BuildText()
{
    return BuildText(ProgramVersion());
}

QString WindowsName(int platform, int major, int minor, int build, int productType)
{
    enum { Win9x = 1, WinNT = 2, Workstation = 1 };
    // Only the low 16 bits of the build number are compared against the listed builds.
    const int low = build & 0xFFFF;
    if (platform == Win9x) {
        if (major == 4 && minor == 0)
            return (low == 1111 || low == 1212 || low == 1214) ? QStringLiteral("Windows 95 OSR2")
                                                               : QStringLiteral("Windows 95");
        if (major == 4 && minor == 10)
            return low == 2222 ? QStringLiteral("Windows 98 SE") : QStringLiteral("Windows 98");
        if (major == 4 && minor == 90)
            return QStringLiteral("Windows ME");
    } else if (platform == WinNT) {
        const bool workstation = productType == Workstation;
        if (major == 4 && minor == 0)
            return QStringLiteral("Windows NT 4.0");
        if (major == 5 && minor == 0)
            return QStringLiteral("Windows 2000");
        if (major == 5 && minor == 1)
            return QStringLiteral("Windows XP");
        if (major == 5 && minor == 2)
            return QStringLiteral("Windows 2003");
        if (major == 6 && minor == 0)
            return workstation ? QStringLiteral("Windows Vista")
                               : QStringLiteral("Windows Server 2008");
        if (major == 6 && minor == 1)
            return workstation ? QStringLiteral("Windows 7")
                               : QStringLiteral("Windows Server 2008 R2");
        // NT 6.2 is named only for workstations. A server with that version falls through to plain
        // "Windows".
        if (major == 6 && minor == 2 && workstation)
            return QStringLiteral("Windows 8");
    }
    return QStringLiteral("Windows");
}

QString SystemName()
{
    const QString name = QSysInfo::prettyProductName();
    // Falls back to the kernel type when Qt has no product name for the system.
    return name.isEmpty() ? QSysInfo::kernelType() : name;
}

namespace {
// Function-local statics, so they are constructed on first use whatever the order of other
// statics.
QString &pagesOption()
{
    static QString name;
    return name;
}
QString &keptPageListName()
{
    static QString name;
    return name;
}
} // namespace

void SetPagesFileOption(const QString &fileName)
{
    pagesOption() = fileName;
    // Clearing the kept name makes the next PageListFileName() use the new option, even after an
    // earlier call.
    keptPageListName().clear();
}

void ResetPageListFileName()
{
    pagesOption().clear();
    keptPageListName().clear();
}

QString PageListFileName()
{
    QString &kept = keptPageListName();
    if (!kept.isEmpty())
        return kept;
    // Once worked out, the name is returned as is until one of the two setters clears it.
    if (!pagesOption().isEmpty()) {
        kept = pagesOption();
    } else {
        const QString folder = Paths::DataFolder(true);
        // An empty data folder name leaves a bare file name, which resolves against the current
        // folder.
        kept = folder.isEmpty() ? QStringLiteral("WebPages.dat")
                                : folder + QStringLiteral("/WebPages.dat");
    }
    return kept;
}

QString BackupFileName()
{
    const QString folder = Paths::DataFolder(true);
    if (folder.isEmpty())
        return QStringLiteral("Backup-") + VersionText() + QStringLiteral(".dat");
    return folder + QStringLiteral("/Backup-") + VersionText() + QStringLiteral(".tvl");
}

QString BackupFolder()
{
    const QString folder = Paths::DataFolder(false);
    // Falls back to the current folder as an absolute path when there is no data folder name.
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

QString SingleLineText(const QString &text)
{
    QString line = text;
    // Each listed character is replaced by one blank, so the text keeps its length. Other control
    // characters are left as they are.
    for (QChar &c : line) {
        switch (c.unicode()) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case 0x85: // next line
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return line;
}
