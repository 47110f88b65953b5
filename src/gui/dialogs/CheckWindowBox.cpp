/*
 * Shows and edits a page's check window as a group box: a "Check only" tick, seven day toggles and
 * a from/to pair of times. SetWindow fills the controls while m_filling is set, so the change
 * signals it causes do not count as the user's edits; Window reads the controls back into a
 * TCheckWindow. updateEnabled greys the days and times whenever the tick is off. A window that is
 * Always shows the Offered days and hours, so ticking the box starts from working days rather than
 * from nothing.
 */
#include "dialogs/CheckWindowBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The box's first offer: working days and hours.
const TCheckWindow Offered{0x1F, 8 * 60, 18 * 60};

// Minutes since midnight to a time of day, e.g. 490 gives 8:10.
QTime timeOf(int minutes)
{
    return QTime(minutes / 60, minutes % 60);
}

// The inverse of timeOf; seconds are dropped, which the HH:mm display never sets.
int minutesOf(const QTime &time)
{
    return time.hour() * 60 + time.minute();
}

} // namespace

TCheckWindowBox::TCheckWindowBox(QWidget *parent)
    : QGroupBox(QStringLiteral(" Check window: "), parent)
{
    setObjectName(QStringLiteral("gbCheckWindow"));
    m_cbCheckOnly = new QCheckBox(QStringLiteral("Check onl&y:"), this);
    m_cbCheckOnly->setObjectName(QStringLiteral("cbCheckOnly"));
    auto *days = new QHBoxLayout;
    days->setSpacing(2);
    const char *names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int i = 0; i < 7; ++i) {
        auto *day = new QToolButton(this);
        day->setObjectName(QStringLiteral("btnDay%1").arg(i + 1));
        day->setText(QLatin1String(names[i]));
        day->setCheckable(true);
        day->setToolButtonStyle(Qt::ToolButtonTextOnly);
        days->addWidget(day);
        m_days[size_t(i)] = day;
        // m_edited latches: once a user change sets it, later toggles leave it true until the next
        // SetWindow, and toggles made by SetWindow itself never set it.
        connect(day, &QToolButton::toggled, this, [this] { m_edited = m_edited || !m_filling; });
    }
    m_lblBetween = new QLabel(QStringLiteral("between"), this);
    m_teFrom = new QTimeEdit(this);
    m_teFrom->setObjectName(QStringLiteral("teFrom"));
    m_lblAnd = new QLabel(QStringLiteral("and"), this);
    m_teTo = new QTimeEdit(this);
    m_teTo->setObjectName(QStringLiteral("teTo"));
    auto *hours = new QHBoxLayout;
    hours->addWidget(m_lblBetween);
    for (QTimeEdit *edit : {m_teFrom, m_teTo}) {
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        connect(edit, &QTimeEdit::timeChanged, this, [this] { m_edited = m_edited || !m_filling; });
    }
    hours->addWidget(m_teFrom);
    hours->addWidget(m_lblAnd);
    hours->addWidget(m_teTo);
    hours->addStretch(1);

    // Three short rows, so that the box can stand beside the interval.
    auto *rows = new QVBoxLayout(this);
    rows->addWidget(m_cbCheckOnly, 0, Qt::AlignLeft);
    rows->addLayout(days);
    rows->addLayout(hours);
    connect(m_cbCheckOnly, &QCheckBox::toggled, this, [this] {
        m_edited = m_edited || !m_filling;
        updateEnabled();
    });
    // Starts unticked with the offer shown, and with m_edited cleared.
    SetWindow({});
}

// Each setter below emits its change signal; m_filling keeps those from marking the box edited,
// and m_edited is cleared only after all controls are filled.
void TCheckWindowBox::SetWindow(const TCheckWindow &window)
{
    m_filling = true;
    const TCheckWindow &shown = window.Always() ? Offered : window;
    m_cbCheckOnly->setChecked(!window.Always());
    for (int day = 1; day <= 7; ++day)
        btnDay(day)->setChecked(shown.HasDay(day));
    m_teFrom->setTime(timeOf(shown.From));
    m_teTo->setTime(timeOf(shown.To));
    m_filling = false;
    m_edited = false;
    updateEnabled();
}

// Day n sets bit n - 1, so Monday and Wednesday ticked give 1 | 4 = 5; From and To are minutes
// since midnight, e.g. 18:00 gives 1080.
TCheckWindow TCheckWindowBox::Window() const
{
    if (!m_cbCheckOnly->isChecked())
        return {};
    TCheckWindow window;
    window.Days = 0;
    for (int day = 1; day <= 7; ++day)
        if (btnDay(day)->isChecked())
            window.Days |= quint8(1u << (day - 1));
    window.From = minutesOf(m_teFrom->time());
    window.To = minutesOf(m_teTo->time());
    return window;
}

// Unticked never counts, because Window() is then Always.
bool TCheckWindowBox::NoDayChosen() const
{
    return m_cbCheckOnly->isChecked() && Window().Days == 0;
}

// Only the tick itself stays enabled, so the window can be switched back on.
void TCheckWindowBox::updateEnabled()
{
    const bool on = m_cbCheckOnly->isChecked();
    for (QToolButton *day : m_days)
        day->setEnabled(on);
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_lblBetween, m_teFrom, m_lblAnd, m_teTo})
        widget->setEnabled(on);
}
