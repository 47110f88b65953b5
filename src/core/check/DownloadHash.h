#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

class TWebPage;
struct TExtractRules;

// For a page with filter rules: the hash of a downloaded document together with everything
// else the compared content depends on (the rules, the start and stop texts, the declared
// charset). Equal hashes mean the filters would give the content they gave before.
quint64 DownloadHash(QByteArrayView document, const QString &charset, const TExtractRules &rules);

// The hash kept with the page's checksum (PageExtras::DownloadHash*Number); 0: none.
quint64 StoredDownloadHash(const TWebPage &page);
void StoreDownloadHash(TWebPage &page, quint64 hash);
