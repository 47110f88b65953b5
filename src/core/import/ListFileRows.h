#pragma once

#include "import/ImportRows.h"

// What the header of a page list file says and what went wrong reading it.
struct TListFileRead
{
    int Major = 0, Minor = 0, Release = 0; // the program that wrote it
    int Format = 0;
    bool LaterFormat = false; // written by a later release: no rows were read
    QString Error; // the reason for any other failure
};

// The preview rows of a page list file: one ticked row per record, in file order. On
// failure returns false with `read` telling why and leaves `rows` as they were.
bool ReadListFileRows(const QString &fileName, TImportRows &rows, TListFileRead &read);

// The message for a file of a later release.
QString LaterListFormatText(const TListFileRead &read);
