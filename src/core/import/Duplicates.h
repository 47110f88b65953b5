#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class TPageList;

// What makes a page the same page to an import: its address and its region's start and stop
// texts.
struct TPageKey
{
    QString URL;
    QString StartText;
    QString StopText;
    bool operator==(const TPageKey &other) const = default;
};

size_t qHash(const TPageKey &key, size_t seed = 0);

// The keys of the pages a list holds and of those an import adds: one look-up per page, so
// that thousands of pages imported against thousands stay quick.
class TPageKeys
{
public:
    TPageKeys() = default;
    explicit TPageKeys(const TPageList &pages);
    // Takes the key in; false when it was there already.
    bool Insert(const TPageKey &key);

private:
    QSet<TPageKey> m_keys;
};

// What an import added and what it left out as already in the list.
struct TImportCounts
{
    int Added = 0;
    int Skipped = 0;
    // The descriptions of imported pages whose sign-in secrets this user's key cannot open
    // (they were dropped).
    QStringList SecretsDropped;
};

// The message at the end of an import; the skipped pages are named when they were looked for.
QString ImportedText(const TImportCounts &counts, bool skipping);
