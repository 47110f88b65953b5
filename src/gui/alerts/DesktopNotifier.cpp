#include "alerts/DesktopNotifier.h"

#include "app/PageListModel.h"
#include "model/AlertQueue.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QImage>

namespace {

// A picture as the service takes it: width, height, bytes per row, alpha, bits per sample,
// channels, then the pixels as RGBA bytes.
struct TNotifyImage
{
    int Width = 0;
    int Height = 0;
    int RowStride = 0;
    bool HasAlpha = true;
    int BitsPerSample = 8;
    int Channels = 4;
    QByteArray Data;
};

} // namespace

Q_DECLARE_METATYPE(TNotifyImage)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const TNotifyImage &image)
{
    argument.beginStructure();
    argument << image.Width << image.Height << image.RowStride << image.HasAlpha
             << image.BitsPerSample << image.Channels << image.Data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TNotifyImage &image)
{
    argument.beginStructure();
    argument >> image.Width >> image.Height >> image.RowStride >> image.HasAlpha
            >> image.BitsPerSample >> image.Channels >> image.Data;
    argument.endStructure();
    return argument;
}

TNotifyImage notifyImage(const QIcon &icon, int size)
{
    const QImage picture =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_RGBA8888);
    TNotifyImage image;
    image.Width = picture.width();
    image.Height = picture.height();
    image.RowStride = int(picture.bytesPerLine());
    image.Data = QByteArray(reinterpret_cast<const char *>(picture.constBits()),
                            qsizetype(picture.sizeInBytes()));
    return image;
}

QDBusMessage serviceCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(TDesktopNotifier::ServiceName),
                                          QLatin1String(TDesktopNotifier::ObjectPath),
                                          QLatin1String(TDesktopNotifier::InterfaceName),
                                          QLatin1String(method));
}

} // namespace

TDesktopNotifier::TDesktopNotifier(const TPrefs &prefs, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_bus(bus)
{
    qDBusRegisterMetaType<TNotifyImage>();
    if (!m_bus.isConnected())
        return;
    const QString service = QLatin1String(ServiceName);
    // Only the service's signals count, whoever else sends signals of the same name.
    m_bus.connect(service, QLatin1String(ObjectPath), QLatin1String(InterfaceName),
                  QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    m_bus.connect(service, QLatin1String(ObjectPath), QLatin1String(InterfaceName),
                  QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
    m_serviceWatcher =
            new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &) {
                if (!oldOwner.isEmpty())
                    serviceGone();
            });
}

TDesktopNotifier::~TDesktopNotifier() = default;

bool TDesktopNotifier::Connected() const
{
    return m_bus.isConnected();
}

void TDesktopNotifier::Notify(TWebPage *page, bool changes)
{
    m_summary = false;
    m_page = page;
    m_named = {page};
    m_more = 0;
    m_changes = changes;
    send();
}

void TDesktopNotifier::NotifySummary(const QList<TWebPage *> &waiting)
{
    m_summary = true;
    m_page = nullptr;
    m_changes = false;
    m_named.clear();
    m_all.clear();
    for (TWebPage *page : waiting) {
        if (m_named.size() < AlertQueue::MaxNamed)
            m_named << page;
        m_all << page;
    }
    m_more = int(waiting.size() - m_named.size());
    send();
}

void TDesktopNotifier::send()
{
    ++m_serial;
    m_id = 0;
    m_closing = false;
    m_closeWhenShown = false;
    m_closedEarly.clear();
    m_state = State::Sending;
    if (!m_bus.isConnected()) {
        fail();
        return;
    }
    if (m_capabilities) {
        sendNotify();
        return;
    }
    watch(m_bus.asyncCall(serviceCall("GetCapabilities"), CallTimeout),
          &TDesktopNotifier::capabilitiesAnswered);
}

void TDesktopNotifier::watch(const QDBusPendingCall &call,
                             void (TDesktopNotifier::*done)(QDBusPendingCallWatcher *, quint64))
{
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    const quint64 serial = m_serial;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, done, serial](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                (this->*done)(finished, serial);
            });
}

void TDesktopNotifier::capabilitiesAnswered(QDBusPendingCallWatcher *watcher, quint64 serial)
{
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (!reply.isError())
        m_capabilities = reply.value();
    if (serial != m_serial || m_state != State::Sending)
        return;
    if (reply.isError()) {
        fail();
        return;
    }
    sendNotify();
}

QString TDesktopNotifier::bodyText() const
{
    // A description is never markup: where the service reads markup, it is escaped.
    const bool markup = Capabilities().contains(QStringLiteral("body-markup"));
    QStringList lines;
    for (const QPointer<TWebPage> &page : m_named)
        if (page)
            lines << page->Description;
    // A page's own note shows what its change added, as the pop-up does.
    if (!m_summary && m_page && m_linesSource)
        lines << m_linesSource(m_page);
    if (markup)
        for (QString &line : lines)
            line = line.toHtmlEscaped();
    if (m_more > 0)
        lines << AlertQueue::MoreText(m_more);
    return lines.join(QLatin1Char('\n'));
}

void TDesktopNotifier::sendNotify()
{
    QStringList actions;
    if (Capabilities().contains(QStringLiteral("actions"))) {
        if (m_summary) {
            actions << QStringLiteral("default") << QStringLiteral("Restore");
        } else {
            // The default action is the click on the notification: services that list it
            // beside the buttons would show "Open page" twice.
            actions << QStringLiteral("default") << QString() << QStringLiteral("open")
                    << QStringLiteral("Open page");
            if (m_changes)
                actions << QStringLiteral("changes") << QStringLiteral("Show changes");
        }
    }
    // The updated page's picture (the list's for a new page, as IconIndex numbers them),
    // whatever the page is doing now: it may be under check again when a waiting alert goes out.
    const QIcon picture = m_page
            ? TPageListModel::StatusIcon(2 * psNew + (m_page->Disabled ? 1 : 0))
            : QIcon(QStringLiteral(":/icons/popup-new.svg"));
    QVariantMap hints;
    hints.insert(QStringLiteral("image-data"),
                 QVariant::fromValue(notifyImage(picture, PictureSize)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tavrel"));

    QDBusMessage call = serviceCall("Notify");
    call << QStringLiteral("Tavrel") << quint32(0) << QString()
         << (m_summary ? QStringLiteral("Updated web pages:") : QStringLiteral("Updated web page:"))
         << bodyText() << actions << hints << qint32(m_prefs.ClosePopup ? ExpireTimeout : 0);
    watch(m_bus.asyncCall(call, CallTimeout), &TDesktopNotifier::notifyAnswered);
}

void TDesktopNotifier::NotifyMessage(const QString &summary, const QString &body,
                                     const std::function<void()> &failed)
{
    if (!Connected()) {
        if (failed)
            failed();
        return;
    }
    // Where the service reads markup, the texts (from a server, a list file) are escaped.
    const bool markup = Capabilities().contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    hints.insert(QStringLiteral("image-data"),
                 QVariant::fromValue(notifyImage(QIcon(QStringLiteral(":/icons/status-down.svg")),
                                                 PictureSize)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tavrel"));
    QDBusMessage call = serviceCall("Notify");
    call << QStringLiteral("Tavrel") << quint32(0) << QString() << summary
         << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints
         << qint32(m_prefs.ClosePopup ? ExpireTimeout : 0);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [failed](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<quint32> reply = *finished;
                if (reply.isError() && failed)
                    failed();
            });
}

void TDesktopNotifier::notifyAnswered(QDBusPendingCallWatcher *watcher, quint64 serial)
{
    const QDBusPendingReply<quint32> reply = *watcher;
    if (serial != m_serial || m_state != State::Sending)
        return;
    if (reply.isError()) {
        fail();
        return;
    }
    m_id = reply.value();
    m_state = State::Shown;
    if (m_closedEarly.contains(m_id)) {
        finish();
        return;
    }
    if (m_closeWhenShown)
        Close();
}

void TDesktopNotifier::Close()
{
    if (m_state == State::Sending) {
        m_closeWhenShown = true;
        return;
    }
    if (m_state != State::Shown || m_closing)
        return;
    m_closing = true;
    QDBusMessage call = serviceCall("CloseNotification");
    call << m_id;
    // Whatever the answer, the notification is gone or never coming back: a service that
    // does not report it closed must not hold up the alerts behind it.
    watch(m_bus.asyncCall(call, CallTimeout), &TDesktopNotifier::closeAnswered);
}

void TDesktopNotifier::closeAnswered(QDBusPendingCallWatcher *, quint64 serial)
{
    if (serial == m_serial && m_state == State::Shown)
        finish();
}

void TDesktopNotifier::actionInvoked(uint id, const QString &action)
{
    if (m_state != State::Shown || id != m_id)
        return;
    const QPointer<TWebPage> page = m_page;
    const quint64 serial = m_serial;
    if (action == QLatin1String("default") || action == QLatin1String("open")) {
        if (m_summary)
            Q_EMIT RestoreRequested();
        else if (page)
            Q_EMIT OpenRequested(page);
    } else if (action == QLatin1String("changes")) {
        if (page && !m_summary)
            Q_EMIT ChangesRequested(page);
    } else {
        return;
    }
    // Answered, as a click on the pop-up is: the next alert may come.
    if (serial == m_serial)
        Close();
}

void TDesktopNotifier::notificationClosed(uint id, uint)
{
    if (m_state == State::Sending) {
        m_closedEarly << id; // before its id came back to us
        return;
    }
    if (m_state == State::Shown && id == m_id)
        finish();
}

void TDesktopNotifier::serviceGone()
{
    // Another owner may be able to do other things.
    m_capabilities.reset();
    // A notification on its way ends with the error of its call; one that showed is gone
    // with its service.
    if (m_state == State::Shown)
        finish();
}

void TDesktopNotifier::fail()
{
    const QList<QPointer<TWebPage>> pages = m_summary ? m_all : m_named;
    reset();
    Q_EMIT Failed(pages);
}

void TDesktopNotifier::finish()
{
    reset();
    Q_EMIT Closed();
}

void TDesktopNotifier::reset()
{
    ++m_serial; // late answers about it are ignored
    m_state = State::Idle;
    m_id = 0;
    m_closing = false;
    m_closeWhenShown = false;
    m_closedEarly.clear();
    m_page = nullptr;
    m_summary = false;
    m_named.clear();
    m_all.clear();
    m_more = 0;
}
