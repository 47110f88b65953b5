#include "alerts/Popup_frm.h"

#include "model/PageList.h"
#include "model/Webpage.h"
#include "platform/Messages.h"
#include "prefs/Prefs.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cerrno>

namespace {
QString DesktopErrorText(unsigned code)
{
    return QStringLiteral("An error occurred obtaining the desktop dimentions:\n\n")
            + QStringLiteral("GetLastError:\t") + QString::number(code) + QStringLiteral("\n")
            + QStringLiteral("FormatMessage:\t") + qt_error_string(int(code));
}
} // namespace

TPopupFrm::TPopupFrm(TPageList &pages, const TPrefs &prefs, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus)
    , m_pages(pages)
    , m_prefs(prefs)
{
    setWindowTitle(QStringLiteral("Popup"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));
    // The user's window keeps the keyboard; closing the note never ends the program, even
    // while the main window is hidden in the tray.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);

    QPalette colours = QToolTip::palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);

    const QScreen *shown = screen();
    const double f = shown ? shown->logicalDotsPerInch() / 96.0 : 1.0;
    const auto px = [f](int pixels) {
        return qRound(pixels * f);
    };

    m_imgNew = new QLabel(this);
    m_imgNew->setPixmap(
            QIcon(QStringLiteral(":/icons/popup-new.svg")).pixmap(QSize(px(32), px(32))));
    m_imgNew->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblUpdated = new QLabel(QStringLiteral("Updated web page:"), this);
    m_lblUpdated->setTextFormat(Qt::PlainText);
    m_lblDescription = new QLabel(this);
    m_lblDescription->setTextFormat(Qt::PlainText); // a description is never markup
    QFont link = m_lblDescription->font();
    link.setUnderline(true);
    m_lblDescription->setFont(link);
    QPalette linkColours = colours;
    linkColours.setColor(QPalette::WindowText, colours.color(QPalette::Link));
    m_lblDescription->setPalette(linkColours);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_lblUpdated);
    texts->addWidget(m_lblDescription);
    texts->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(px(16), px(16), px(20), px(16));
    layout->setSpacing(px(16));
    layout->addWidget(m_imgNew);
    // Never lower than the designed height, whatever the font.
    m_imgNew->setMinimumHeight(px(DesignedHeight) - 2 * px(16));
    layout->addLayout(texts, 1);
    // The note is always exactly as large as its texts need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Every part of the note takes the click.
    const QList<QWidget *> parts{m_imgNew, m_lblUpdated, m_lblDescription};
    for (QWidget *part : parts)
        part->installEventFilter(this);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(CloseDelay);
    connect(m_timer, &QTimer::timeout, this, &TPopupFrm::TimerTimer);
}

TPopupFrm::~TPopupFrm() = default;

void TPopupFrm::SetCloseDelay(int ms)
{
    m_timer->setInterval(ms);
}

void TPopupFrm::setAlertPage(TWebPage *page)
{
    disconnect(m_alertPageGone);
    m_alertPage = page;
    // A showing alert whose page is deleted would otherwise stay up with nothing to open.
    m_alertPageGone = connect(page, &QObject::destroyed, this, [this] {
        if (isVisible())
            NextAlert();
    });
}

bool TPopupFrm::place()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary || primary->availableGeometry().isEmpty()) {
        ShowMessage(DesktopErrorText(ENODEV), MsgIcon::Error);
        return false;
    }
    const QRect area = primary->availableGeometry();
    const QRect whole = primary->geometry();
    const int w = width();
    const int h = height();
    const int right = area.x() + area.width() - w;
    const int bottom = area.y() + area.height() - h;
    switch (m_prefs.Position) {
    case 0:
        move(area.x(), area.y());
        break;
    case 1:
        move(right, area.y());
        break;
    case 2: // the whole screen, not the work area
        move(whole.x() + (whole.width() - w) / 2, whole.y() + (whole.height() - h) / 2);
        break;
    case 3:
        move(area.x(), bottom);
        break;
    case 4:
        move(right, bottom);
        break;
    default:
        break;
    }
    return true;
}

void TPopupFrm::ShowAlert(TWebPage *page)
{
    if (!page || !m_prefs.Popup)
        return;
    if (isVisible()) {
        page->PopupPending = true;
        return;
    }
    setAlertPage(page);
    m_lblDescription->setText(page->Description);
    m_lblDescription->setToolTip(page->URL);
    layout()->activate();
    if (!place())
        return;
    if (!isVisible())
        show();
    if (m_prefs.ClosePopup)
        m_timer->start(); // every alert gets its full time
}

void TPopupFrm::NextAlert()
{
    if (TWebPage *page = m_alertPage)
        page->PopupPending = false;
    hide();
    bool waiting = false;
    const QList<TWebPage *> pages = m_pages.All();
    for (TWebPage *page : pages) {
        if (page->PopupPending) {
            waiting = true;
            ShowAlert(page); // the first one shows, the others keep waiting
        }
    }
    if (!waiting)
        close();
}

void TPopupFrm::TimerTimer()
{
    NextAlert();
}

void TPopupFrm::openPage(QPointer<TWebPage> page)
{
    if (m_prefs.RemoveUpdate)
        page->SetNew(false);
    Q_EMIT UpdateNewCommandsRequested();
    if (page)
        Q_EMIT OpenPageRequested(page, page->OpenAddress());
}

void TPopupFrm::lblDescriptionMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (button == Qt::LeftButton) {
        const QPointer<TWebPage> page = m_alertPage;
        if (!page)
            return;
        // Opening may ask the user questions; the alert must not move on meanwhile.
        m_timer->stop();
        openPage(page);
        if (shift) {
            if (page)
                page->PopupPending = false;
            QList<QPointer<TWebPage>> waiting;
            for (TWebPage *other : m_pages.All())
                if (other->PopupPending)
                    waiting << other;
            for (const QPointer<TWebPage> &other : std::as_const(waiting)) {
                if (!other || !other->PopupPending)
                    continue;
                other->PopupPending = false;
                openPage(other);
            }
        }
        NextAlert();
    } else if (button == Qt::RightButton) {
        if (shift)
            for (TWebPage *other : m_pages.All())
                other->PopupPending = false;
        NextAlert();
    }
}

void TPopupFrm::closeEvent(QCloseEvent *event)
{
    m_timer->stop();
    event->accept();
}

void TPopupFrm::mouseReleaseEvent(QMouseEvent *event)
{
    lblDescriptionMouseUp(event->button(), event->modifiers());
}

bool TPopupFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        lblDescriptionMouseUp(mouse->button(), mouse->modifiers());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TPopupFrm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
