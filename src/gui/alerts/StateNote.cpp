/*
 * Shows state alerts in a small frameless window that stays above other windows without taking
 * focus, with a picture beside one rich-text label. Each ShowEntry adds a heading and text, keeps
 * only the latest MaxEntries, rebuilds the whole label from them, then resizes, places and shows
 * the window. When ClosePopup is set, a single-shot timer hides it after CloseDelay. A click, the
 * timer or any other hide ends the note, and hiding stops the timer and empties the entries, so
 * the next ShowEntry starts a fresh note.
 */
#include "alerts/StateNote.h"

#include "alerts/NoteWindow.h"
#include "alerts/Popup_frm.h"
#include "model/Webpage.h"
#include "prefs/Prefs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

TStateNote::TStateNote(const TPrefs &prefs, QWidget *parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus)
    , m_prefs(prefs)
{
    setObjectName(QStringLiteral("StateNote"));
    MakeNoteWindow(*this); // as the update pop-up
    setAutoFillBackground(true);

    auto *picture = new QLabel(this);
    // The picture is two text lines high, so it grows with the font.
    const int size = fontMetrics().height() * 2;
    picture->setPixmap(QIcon(QStringLiteral(":/icons/status-down.svg")).pixmap(size, size));
    picture->setAlignment(Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lblStateText"));
    m_text->setTextFormat(Qt::RichText);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(m_text, 1);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(TPopupFrm::CloseDelay);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
}

TStateNote::~TStateNote() = default;

void TStateNote::ShowEntry(const QString &heading, const QString &text)
{
    m_entries.append({heading, text});
    // With MaxEntries at 4, a fifth entry drops the oldest, so the note lists entries two to five.
    while (m_entries.size() > MaxEntries)
        m_entries.removeFirst();
    // Headings and texts are escaped because the label reads rich text. Line breaks in a text
    // become <br>, and a blank line separates the entries.
    QStringList html;
    for (const auto &[head, body] : m_entries)
        html << QStringLiteral("<b>") + head.toHtmlEscaped() + QStringLiteral("</b><br>")
                        + body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    m_text->setText(html.join(QStringLiteral("<br><br>")));
    // The window is resized before place(), because place() reads width() and height() to put the
    // note against the corner.
    adjustSize();
    place();
    show();
    raise();
    // Without ClosePopup the note stays until it is clicked or hidden. Starting a running timer
    // restarts it, so each new entry gets the full CloseDelay.
    if (m_prefs.ClosePopup)
        m_timer->start();
}

void TStateNote::place()
{
    // Where the update pop-up would not be: the other bottom corner of the work area.
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect area = primary->availableGeometry();
    // Every position other than BottomRight puts the note on the right. area.right() is the last
    // pixel column, hence the + 1: for a work area ending at 1919 and a note 300 wide, x is 1620.
    const bool right = m_prefs.Position != TPopupPosition::BottomRight;
    move(right ? area.right() + 1 - width() : area.left(), area.bottom() + 1 - height());
}

void TStateNote::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    hide();
}

void TStateNote::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
    // Any hide, whether by timer, click or HideAll, empties the list, so a later entry never joins
    // entries that were already dismissed.
    m_entries.clear();
}
