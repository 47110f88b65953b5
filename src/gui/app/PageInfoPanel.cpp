/*
 * Shows the selected page's description, address, status, interval and next check in a framed
 * panel, or a count in their place when not exactly one page is selected. The owner feeds it
 * through ShowPages and, for the due time alone, ShowCheckDue. A mouse release on the address
 * label is turned into the AddressClicked signal.
 */
#include "app/PageInfoPanel.h"

#include "check/CheckWindow.h"
#include "common/Utils.h"
#include "model/Webpage.h"
#include "platform/Clock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TPageInfoPanel::TPageInfoPanel(QWidget *parent)
    : QFrame(parent)
{
    auto *panel = this;
    panel->setObjectName(QStringLiteral("PnlPageInfo"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Hidden at first; the window decides when it shows.
    panel->setVisible(false);
    auto make = [panel](const char *name, const QString &text) {
        auto *label = new QLabel(text, panel);
        label->setObjectName(QString::fromLatin1(name));
        // Plain text, so a description or address holding markup shows as typed.
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_lblPageInfoDescription = make("lblPageInfoDescription", {});
    QFont bold = m_lblPageInfoDescription->font();
    bold.setBold(true);
    m_lblPageInfoDescription->setFont(bold);
    m_lblPageInfoURLTxt = make("lblPageInfoURLTxt", QStringLiteral("Address:"));
    m_lblPageInfoURL = make("lblPageInfoURL", {});
    m_lblPageInfoURL->setStyleSheet(QStringLiteral("color: palette(link);"));
    // Clicks on the address are caught in eventFilter below.
    m_lblPageInfoURL->installEventFilter(this);
    m_lblPageInfoStatus = make("lblPageInfoStatus", QStringLiteral("Status:"));
    m_lblPageInfoInterval = make("lblPageInfoInterval", QStringLiteral("Interval: "));
    m_lblPageInfoNextCheck = make("lblPageInfoNextCheck", QStringLiteral("Check due:"));

    auto *address = new QHBoxLayout;
    address->addWidget(m_lblPageInfoURLTxt);
    // Stretch 1 gives the address the rest of its row.
    address->addWidget(m_lblPageInfoURL, 1);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(1);
    layout->addWidget(m_lblPageInfoDescription);
    layout->addLayout(address);
    layout->addWidget(m_lblPageInfoStatus);
    layout->addWidget(m_lblPageInfoInterval);
    layout->addWidget(m_lblPageInfoNextCheck);
}

void TPageInfoPanel::ShowPages(const QList<TWebPage *> &pages)
{
    if (pages.size() != 1) {
        m_lblPageInfoDescription->clear();
        m_lblPageInfoURLTxt->clear();
        m_lblPageInfoURL->clear();
        // Without a single page the address loses its hand cursor, so it no longer looks
        // clickable.
        m_lblPageInfoURL->unsetCursor();
        m_lblPageInfoInterval->clear();
        m_lblPageInfoNextCheck->clear();
        // The status label carries the count, centred and greyed: three pages give "[3 pages
        // selected]".
        m_lblPageInfoStatus->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        m_lblPageInfoStatus->setEnabled(false);
        m_lblPageInfoStatus->setText(pages.isEmpty()
                                             ? QStringLiteral("[No pages selected]")
                                             : QStringLiteral("[") + QString::number(pages.size())
                                                     + QStringLiteral(" pages selected]"));
        return;
    }
    const TWebPage *page = pages.first();
    m_lblPageInfoStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_lblPageInfoStatus->setEnabled(true);
    // The caption is set again because the other case clears it.
    m_lblPageInfoURLTxt->setText(QStringLiteral("Address:"));
    m_lblPageInfoURL->setCursor(Qt::PointingHandCursor);
    m_lblPageInfoDescription->setText(page->Description);
    m_lblPageInfoURL->setText(page->OpenAddress());
    QString status;
    // No checksum reads as Unknown even when an error text is set; otherwise an empty error text
    // means OK.
    if (page->NoChecksum)
        status = QStringLiteral("Status: Unknown");
    else if (page->ErrorText.isEmpty())
        status = QStringLiteral("Status: OK");
    else
        status = QStringLiteral("Status: ") + page->ErrorText;
    m_lblPageInfoStatus->setText(status);
    m_lblPageInfoInterval->setText(QStringLiteral("Interval: ") + IntervalText(page->Interval));
    ShowCheckDue(*page);
}

void TPageInfoPanel::ShowCheckDue(const TWebPage &page)
{
    const qint64 now = CurrentTime();
    const qint64 due = NextCheckTime(page, false, now);
    // Only a due time before now reads "Now"; otherwise the difference is divided by 60, rounded
    // down, so 150 gives IntervalText(2) and a due time equal to now gives IntervalText(0).
    const QString text = due < now
            ? QStringLiteral("Check due: Now")
            : QStringLiteral("Check due: ") + IntervalText(int((due - now) / 60));
    // Set only when it differs, so repeated calls with the same result leave the label untouched.
    if (m_lblPageInfoNextCheck->text() != text)
        m_lblPageInfoNextCheck->setText(text);
}

bool TPageInfoPanel::eventFilter(QObject *watched, QEvent *event)
{
    // A release of any mouse button on the address counts as a click and is consumed.
    if (watched == m_lblPageInfoURL && event->type() == QEvent::MouseButtonRelease) {
        Q_EMIT AddressClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}
