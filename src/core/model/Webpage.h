#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>

class TValueReader;
class TValueWriter;

enum TPageStatus { psOK, psNew, psNoChecksum, psError, psChecking };

// One monitored page: what to fetch, which part of it to compare, how often, and what the
// last check found. Its row in the page list view is its index in the page list.
class TWebPage : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxDescription = 80;

    explicit TWebPage(QObject *parent = nullptr);
    ~TWebPage() override;

    // Stored members, in the order of the list file.
    QString StartText;
    QString StopText;
    quint32 Checksum = 0;
    QString Description;
    bool Disabled = false;
    QString ErrorText;
    qint32 Interval = 1440; // minutes
    qint32 LastCheck = 0; // seconds since 1970 UTC; 0 = never
    QString LastModified;
    bool NoChecksum = true;
    bool PopupPending = false;
    bool IsNew = false;
    QString URL;
    bool ReservedFlag1 = false;
    QString AltURL;
    bool UseAltURL = false;
    // The address the browser opens for this page: the alternative address when it is
    // chosen, otherwise the monitored one. Every place that opens, shows or logs "the page"
    // uses this.
    QString OpenAddress() const { return UseAltURL ? AltURL : URL; }
    // Reserved values are kept byte for byte and written back unchanged.
    QByteArray ReservedText;
    qint32 ReservedNumber = 0;
    bool ReservedFlag2 = false;
    std::array<QByteArray, 5> ReservedTexts;
    std::array<qint32, 5> ReservedNumbers{};
    std::array<bool, 5> ReservedFlags{};

    // Transient members.
    bool Checking = false;
    bool Editing = false;
    bool AbortRequested = false;
    bool MarkedForCheck = false;
    // What the row shows after the description while a check runs (" [Downloading]").
    QString CaptionSuffix;

    void SetURL(const QString &text);
    void SetStartText(const QString &text);
    void SetStopText(const QString &text);
    void SetDescription(const QString &text);
    void SetDisabled(bool flag);
    void SetNew(bool flag);
    void SetCaptionSuffix(const QString &suffix);
    void ResetState();
    // Tells the views that this page's row changed.
    void RefreshItem();

    TPageStatus Status() const;
    int IconIndex() const;
    QString Caption() const { return Description + CaptionSuffix; }
    qint64 DueTime() const { return qint64(LastCheck) + 60 * qint64(Interval); }
    bool IsDue(qint64 now) const { return DueTime() < now; }

    // The list file record (model/PageFile.cpp).
    void WriteTo(TValueWriter &writer) const;
    void ReadFrom(TValueReader &reader, int formatVersion);

    static QString CutDescription(const QString &text);

Q_SIGNALS:
    void Changed(TWebPage *page); // status, caption or icon
    void DescriptionChanged(TWebPage *page); // sorted views re-sort
    void NewChanged(TWebPage *page); // the tray's "new" state
};
