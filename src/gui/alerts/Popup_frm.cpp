#include "alerts/Popup_frm.h"

#include "alerts/NoteWindow.h"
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
    setUpWindow();
    buildTexts();
    buildLayout();

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(CloseDelay);
    connect(m_timer, &QTimer::timeout, this, &TPopupFrm::TimerTimer);
}

void TPopupFrm::setUpWindow()
{
    MakeNoteWindow(*this);
    setWindowIcon(QIcon(QStringLiteral(":/icons/tavrel.svg")));
}

int TPopupFrm::scaled(int pixels) const
{
    const QScreen *shown = screen();
    const double f = shown ? shown->logicalDotsPerInch() / 96.0 : 1.0;
    return qRound(pixels * f);
}

void TPopupFrm::buildTexts()
{
    m_imgNew = new QLabel(this);
    m_imgNew->setPixmap(
            QIcon(QStringLiteral(":/icons/popup-new.svg")).pixmap(QSize(scaled(32), scaled(32))));
    m_imgNew->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblUpdated = new QLabel(QStringLiteral("Updated web page:"), this);
    m_lblUpdated->setTextFormat(Qt::PlainText);
    // The links: blue and underlined, plain text (a description is never markup).
    const auto makeLink = [this] {
        auto *link = new QLabel(this);
        link->setTextFormat(Qt::PlainText);
        QFont underlined = link->font();
        underlined.setUnderline(true);
        link->setFont(underlined);
        link->setForegroundRole(QPalette::Link);
        link->setCursor(Qt::PointingHandCursor);
        return link;
    };
    m_lblDescription = makeLink();
    // What the change added: page texts, so never markup.
    m_lblChanges = new QLabel(this);
    m_lblChanges->setTextFormat(Qt::PlainText);
    for (int i = 0; i < MaxNamed; ++i)
        m_lblPages << makeLink();
    m_lblMore = makeLink();

    // Every part of the note takes the click.
    QList<QWidget *> parts{m_imgNew, m_lblUpdated, m_lblDescription, m_lblChanges, m_lblMore};
    parts.append({m_lblPages.cbegin(), m_lblPages.cend()});
    for (QWidget *part : std::as_const(parts))
        part->installEventFilter(this);
}

void TPopupFrm::buildLayout()
{
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_lblUpdated);
    texts->addWidget(m_lblDescription);
    texts->addWidget(m_lblChanges);
    m_lblChanges->hide();
    for (QLabel *link : std::as_const(m_lblPages)) {
        texts->addWidget(link);
        link->hide();
    }
    texts->addWidget(m_lblMore);
    m_lblMore->hide();
    texts->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(scaled(16), scaled(16), scaled(20), scaled(16));
    layout->setSpacing(scaled(16));
    layout->addWidget(m_imgNew);
    // Never lower than the designed height, whatever the font.
    m_imgNew->setMinimumHeight(scaled(DesignedHeight) - 2 * scaled(16));
    layout->addLayout(texts, 1);
    // The note is always exactly as large as its texts need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TPopupFrm::~TPopupFrm() = default;

void TPopupFrm::SetCloseDelay(int ms)
{
    m_timer->setInterval(ms);
}

QList<TWebPage *> TPopupFrm::NamedPages() const
{
    QList<TWebPage *> pages;
    for (const QPointer<TWebPage> &page : m_named)
        pages << page.data();
    return pages;
}

void TPopupFrm::setAlertPage(TWebPage *page)
{
    disconnect(m_alertPageGone);
    m_alertPage = page;
    if (!page)
        return;
    // A showing alert whose page is deleted would otherwise stay up with nothing to open.
    m_alertPageGone = connect(page, &QObject::destroyed, this, [this] {
        if (isVisible())
            NextAlert();
    });
}

int TPopupFrm::textRoom() const
{
    // What the work area leaves beside the picture and the margins, so that the note always
    // fits on the screen however wide a description is drawn.
    const QMargins margins = layout()->contentsMargins();
    const int beside =
            margins.left() + m_imgNew->sizeHint().width() + layout()->spacing() + margins.right();
    int room = QWIDGETSIZE_MAX;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary && !primary->availableGeometry().isEmpty())
        room = primary->availableGeometry().width() - beside;
    if (m_summary)
        room = qMin(room, m_lblDescription->fontMetrics().averageCharWidth() * SummaryLineChars);
    return qMax(room, m_lblUpdated->sizeHint().width());
}

void TPopupFrm::showTexts()
{
    const int room = textRoom();
    // A text too wide for the room is cut with an ellipsis; the tip then gives it whole.
    const auto fit = [room](QLabel *link, const TWebPage &page) {
        const QString shown =
                link->fontMetrics().elidedText(page.Description, Qt::ElideRight, room);
        link->setText(shown);
        link->setToolTip(shown == page.Description
                                 ? page.URL
                                 : page.Description + QStringLiteral("\n") + page.URL);
    };
    if (!m_summary) {
        setCursor(Qt::PointingHandCursor); // the whole note opens the page
        m_lblUpdated->setText(QStringLiteral("Updated web page:"));
        if (const TWebPage *page = m_alertPage)
            fit(m_lblDescription, *page);
        m_lblDescription->show();
        // The lines keep the note compact: no wider than its description or a short line.
        const QFontMetrics metrics = m_lblChanges->fontMetrics();
        const int lineRoom = qMin(room,
                                  qMax(m_lblDescription->sizeHint().width(),
                                       metrics.averageCharWidth() * ChangeLineChars));
        QStringList lines =
                m_linesSource && m_alertPage ? m_linesSource(m_alertPage) : QStringList();
        for (QString &line : lines)
            line = metrics.elidedText(line, Qt::ElideRight, lineRoom);
        m_lblChanges->setText(lines.join(QLatin1Char('\n')));
        m_lblChanges->setVisible(!lines.isEmpty());
        for (QLabel *link : std::as_const(m_lblPages))
            link->hide();
        m_lblMore->hide();
        return;
    }
    setCursor(Qt::ArrowCursor); // only the links do something
    m_lblUpdated->setText(QStringLiteral("Updated web pages:"));
    m_lblDescription->hide();
    m_lblChanges->hide();
    for (int i = 0; i < m_lblPages.size(); ++i) {
        QLabel *link = m_lblPages[i];
        const TWebPage *page = i < m_named.size() ? m_named[i].data() : nullptr;
        if (!page) {
            link->hide();
            continue;
        }
        fit(link, *page);
        // An opened page stays named, in the colour of a visited link.
        link->setForegroundRole(m_opened[i] ? QPalette::LinkVisited : QPalette::Link);
        link->show();
    }
    m_lblMore->setText(AlertQueue::MoreText(m_more));
    m_lblMore->setVisible(m_more > 0);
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
    case TPopupPosition::TopLeft:
        move(area.x(), area.y());
        break;
    case TPopupPosition::TopRight:
        move(right, area.y());
        break;
    case TPopupPosition::Centre: // the whole screen, not the work area
        move(whole.x() + (whole.width() - w) / 2, whole.y() + (whole.height() - h) / 2);
        break;
    case TPopupPosition::BottomLeft:
        move(area.x(), bottom);
        break;
    case TPopupPosition::BottomRight:
        move(right, bottom);
        break;
    default: // a hand-edited store: where it is
        break;
    }
    return true;
}

void TPopupFrm::ShowAlert(TWebPage *page)
{
    if (!page || !m_prefs.Popup)
        return;
    if (isVisible()) {
        AlertQueue::Wait(*page);
        return;
    }
    clearSummary();
    setAlertPage(page);
    showTexts();
    layout()->activate();
    if (!place())
        return;
    if (!isVisible())
        show();
    if (m_prefs.ClosePopup)
        m_timer->start(); // every alert gets its full time
}

void TPopupFrm::showSummary(const QList<TWebPage *> &waiting)
{
    if (!m_prefs.Popup)
        return;
    clearSummary();
    setAlertPage(nullptr);
    m_summary = true;
    for (TWebPage *page : waiting.first(qMin(qsizetype(MaxNamed), waiting.size()))) {
        m_named << page;
        m_opened << false;
        m_namedGone << connect(page, &QObject::destroyed, this, &TPopupFrm::namedPageGone);
    }
    m_more = int(waiting.size() - m_named.size());
    showTexts();
    layout()->activate();
    if (!place()) {
        clearSummary(); // they keep waiting
        return;
    }
    // The note stands for every one of them: none waits any longer.
    AlertQueue::Clear(waiting);
    show();
    if (m_prefs.ClosePopup)
        m_timer->start();
}

void TPopupFrm::clearSummary()
{
    for (const QMetaObject::Connection &gone : std::as_const(m_namedGone))
        disconnect(gone);
    m_namedGone.clear();
    m_named.clear();
    m_opened.clear();
    m_more = 0;
    m_summary = false;
}

void TPopupFrm::namedPageGone()
{
    for (qsizetype i = m_named.size() - 1; i >= 0; --i) {
        if (!m_named[i]) {
            m_named.removeAt(i);
            m_opened.removeAt(i);
            m_namedGone.removeAt(i);
        }
    }
    if (!isVisible())
        return;
    if (m_more == 0 && !m_opened.contains(false)) {
        NextAlert(); // nothing left to open
        return;
    }
    showTexts();
    layout()->activate();
    place();
}

void TPopupFrm::NextAlert()
{
    if (TWebPage *page = m_alertPage)
        AlertQueue::Clear(*page);
    clearSummary();
    hide();
    ShowWaiting();
    if (isVisible())
        Q_EMIT AlertSoundRequested();
}

void TPopupFrm::ShowWaiting()
{
    if (isVisible())
        return; // they keep waiting behind the showing alert
    const QList<TWebPage *> waiting = AlertQueue::Waiting(m_pages);
    if (waiting.isEmpty()) {
        close();
        return;
    }
    // One waiting alert has its own note; several share one.
    if (waiting.size() == 1)
        ShowAlert(waiting.first());
    else
        showSummary(waiting);
}

void TPopupFrm::TimerTimer()
{
    NextAlert();
}

void TPopupFrm::OpenPage(QPointer<TWebPage> page)
{
    // The page may have been deleted while its alert showed.
    if (!AlertQueue::PageOpened(page, m_prefs))
        return;
    Q_EMIT UpdateNewCommandsRequested();
    if (page)
        Q_EMIT OpenPageRequested(page, page->OpenAddress());
}

void TPopupFrm::linkClicked(QLabel *link)
{
    if (link == m_lblMore) {
        m_timer->stop();
        Q_EMIT RestoreRequested();
        NextAlert(); // the window now shows them all
        return;
    }
    const qsizetype at = m_lblPages.indexOf(link);
    if (at < 0 || at >= m_named.size() || !m_named[at])
        return;
    const QPointer<TWebPage> page = m_named[at];
    // Opening may ask the user questions; the note must not move on meanwhile.
    m_timer->stop();
    OpenPage(page);
    if (!m_summary || !isVisible())
        return;
    const qsizetype opened = page ? m_named.indexOf(page) : -1;
    if (opened >= 0)
        m_opened[opened] = true;
    if (m_more == 0 && !m_opened.contains(false)) {
        NextAlert(); // every page it named is open
        return;
    }
    // The note stays for its other pages, with their full time.
    showTexts();
    if (m_prefs.ClosePopup)
        m_timer->start();
}

void TPopupFrm::lblDescriptionMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (button == Qt::LeftButton) {
        // A summary opens only through its links.
        if (m_summary)
            return;
        const QPointer<TWebPage> page = m_alertPage;
        if (!page)
            return;
        // Opening may ask the user questions; the alert must not move on meanwhile.
        m_timer->stop();
        OpenPage(page);
        if (shift) {
            QList<QPointer<TWebPage>> waiting;
            for (TWebPage *other : AlertQueue::Waiting(m_pages))
                waiting << other;
            for (const QPointer<TWebPage> &other : std::as_const(waiting)) {
                if (other && other->PopupPending)
                    OpenPage(other);
            }
        }
        NextAlert();
    } else if (button == Qt::RightButton) {
        if (shift)
            AlertQueue::ClearAll(m_pages);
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
        auto *link = qobject_cast<QLabel *>(watched);
        if (m_summary && mouse->button() == Qt::LeftButton && link
            && (link == m_lblMore || m_lblPages.contains(link))) {
            linkClicked(link);
            return true;
        }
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
