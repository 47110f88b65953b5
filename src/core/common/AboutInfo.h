#pragma once

#include <QString>

// The addresses the about box links to. They are set when the program is built (CMake
// options TAVREL_HOMEPAGE, TAVREL_EMAIL and TAVREL_GIFTPAGE); an empty one hides its row.
struct TAboutLinks
{
    QString HomePage;
    QString Email;
    QString GiftPage;
};
const TAboutLinks &BuiltAboutLinks();

// "Compiled: " with the compiler's date ("Dec  5 2026") and time ("09:05:07") of the build.
QString CompiledText(const char *date, const char *time);

// The folder that holds the page list file, as an absolute path.
QString DataFolderOf(const QString &pageListFileName);
