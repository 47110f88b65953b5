/*
 * Holds one monitored page and its setters. Each setter does nothing when the value is unchanged.
 * Otherwise it stores the value, and when the value changes what a check compares, it resets the
 * check state so the next check starts fresh. Then it signals the views through Changed and, where
 * it applies, DescriptionChanged or NewChanged. Status() and IconIndex() turn the fields into the
 * row's status and icon.
 */
#include "model/Webpage.h"

#include "model/PageExtras.h"

TWebPage::TWebPage(QObject *parent)
    : QObject(parent)
{ }

TWebPage::~TWebPage() = default;

QString TWebPage::CutDescription(const QString &text)
{
    if (text.size() <= MaxDescription)
        return text;
    qsizetype n = MaxDescription;
    // When unit 80 is a high surrogate, cutting after it would split a pair, so the text keeps 79
    // units.
    if (text.at(n - 1).isHighSurrogate()) // never split a character in two
        --n;
    return text.left(n);
}

void TWebPage::SetURL(const QString &text)
{
    if (text == URL)
        return;
    URL = text;
    // The state is reset only when a check has succeeded; a page that has never been checked
    // successfully keeps its error text and last-check time.
    if (!NoChecksum)
        ResetState();
    RefreshItem();
}

void TWebPage::SetStartText(const QString &text)
{
    if (text == StartText)
        return;
    StartText = text;
    ResetState();
    RefreshItem();
}

void TWebPage::SetStopText(const QString &text)
{
    if (text == StopText)
        return;
    StopText = text;
    ResetState();
    RefreshItem();
}

void TWebPage::SetDescription(const QString &text)
{
    const QString cut = CutDescription(text);
    if (cut == Description)
        return;
    Description = cut;
    // DescriptionChanged comes in addition to Changed so that sorted views re-sort by the new
    // name.
    Q_EMIT Changed(this);
    Q_EMIT DescriptionChanged(this);
}

void TWebPage::SetDisabled(bool flag)
{
    if (flag == Disabled)
        return;
    Disabled = flag;
    RefreshItem();
}

void TWebPage::SetNew(bool flag)
{
    if (flag == IsNew)
        return;
    IsNew = flag;
    RefreshItem();
    // NewChanged follows the row refresh, for the tray's new state.
    Q_EMIT NewChanged(this);
}

void TWebPage::SetCaptionSuffix(const QString &suffix)
{
    if (suffix == CaptionSuffix)
        return;
    CaptionSuffix = suffix;
    Q_EMIT Changed(this);
}

void TWebPage::ResetState()
{
    Checksum = 0;
    ErrorText.clear();
    LastCheck = 0;
    LastModified.clear();
    // The ETag belongs to the content that was compared.
    ReservedTexts[PageExtras::ETagText].clear();
    // So does the hash of the download a page with filter rules last compared. A page
    // without rules never uses these numbers: they stay as they were read.
    if (!ReservedTexts[PageExtras::FilterRulesText].isEmpty()) {
        ReservedNumbers[PageExtras::DownloadHashLowNumber] = 0;
        ReservedNumbers[PageExtras::DownloadHashHighNumber] = 0;
    }
    // With NoChecksum set, the page shows as unknown until its next check stores a checksum.
    NoChecksum = true;
    PopupPending = false;
    IsNew = false;
}

void TWebPage::RefreshItem()
{
    Q_EMIT Changed(this);
}

TPageStatus TWebPage::Status() const
{
    // Checking outranks error, and error outranks unknown, so a page whose check failed before it
    // ever succeeded shows as an error here.
    if (Checking)
        return psChecking;
    if (!ErrorText.isEmpty())
        return psError;
    if (NoChecksum)
        return psNoChecksum;
    if (IsNew)
        return psNew;
    return psOK;
}

int TWebPage::IconIndex() const
{
    // Indexed by the TPageStatus value; each status has two icons, the second for disabled pages,
    // so a disabled page in psError (3) gets 6 + 1 = 7.
    static constexpr int base[] = {0, 2, 4, 6, 8}; // psOK .. psChecking
    return base[Status()] + (Disabled ? 1 : 0);
}
