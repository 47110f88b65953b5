#pragma once

#include <QString>
#include <QtGlobal>

// Texts for times, intervals and the program's version, and the places of the list files.

QString DateTimeText(qint64 time); // "1st March 2012 -  9:05.07", local time
QString DatestampText(qint64 time); // "20120301090507", local time
QString IntervalText(int minutes); // "1 day, 1 hour and 1 minute"
// `text` on one line: line breaks and tabs become blanks, so that a description or address
// cannot add lines or columns to a line-based log or output.
QString SingleLineText(const QString &text);

struct TVersion
{
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
    bool IsBeta = false;
    bool IsPrivate = false;
};
// The running program's version (from the build).
const TVersion &ProgramVersion();
QString VersionText(); // "1.0.12"
QString BuildText(); // "" in release builds, else " (Beta)", " (Private build)", ...
QString BuildText(const TVersion &version);

// The name of a Windows release from its version fields; kept for the user agent of
// requests made on that system. Platform 1 is the 9x family, 2 the NT family; product
// type 1 is a workstation.
QString WindowsName(int platform, int major, int minor, int build, int productType);
// The name of the running system, for the user agent.
QString SystemName();

// The page list file: the -pages file when one was given, otherwise WebPages.dat in the
// data folder (created when missing), or in the current folder when there is none. Worked
// out on the first call and kept for the rest of the run.
QString PageListFileName();
void SetPagesFileOption(const QString &fileName); // before the first PageListFileName()
void ResetPageListFileName(); // forget the kept name (tests, uninstall)
QString BackupFileName(); // data folder + "/Backup-1.0.12.tvl"
QString BackupFolder(); // data folder, not created
