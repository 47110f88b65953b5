/*
 * Builds a group box of three horizontal scroll bars for minutes (0..59), hours (0..23) and days
 * (0..30), each with a label to its left in a grid. Moving any bar calls sbIntervalChange, which
 * rewrites the box title from IntervalCaption of the total and sets each label to its bar's
 * position. SetParts sets all three bars and then refreshes once more, so the title is current
 * even when no bar value actually changed.
 */
#include "dialogs/IntervalGroup.h"

#include "dialogs/Addmod_frm.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>

namespace {
// Makes one bar for the range 0..maximum that is at least 30 average characters wide; a page step
// of 1 makes a click in the trough move the bar by one unit.
QScrollBar *Bar(const QString &name, int maximum, QWidget *parent)
{
    auto *bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setRange(0, maximum);
    bar->setPageStep(1);
    bar->setMinimumWidth(bar->fontMetrics().averageCharWidth() * 30);
    return bar;
}
} // namespace

TIntervalGroup::TIntervalGroup(const QString &name, const QString &barPrefix,
                               const QString &labelPrefix, QWidget *parent)
    : QGroupBox(QStringLiteral(" Interval between checks: "), parent)
{
    setObjectName(name);
    // Each bar's name is barPrefix plus its unit, e.g. "sbInterval" gives "sbIntervalMinutes"; the
    // labels are named the same way from labelPrefix.
    m_sbMinutes = Bar(barPrefix + QStringLiteral("Minutes"), 59, this);
    m_sbHours = Bar(barPrefix + QStringLiteral("Hours"), 23, this);
    m_sbDays = Bar(barPrefix + QStringLiteral("Days"), 30, this);
    m_lblMinutes = new QLabel(QStringLiteral("Minutes:"), this);
    m_lblMinutes->setObjectName(labelPrefix + QStringLiteral("Minutes"));
    m_lblHours = new QLabel(QStringLiteral("Hours:"), this);
    m_lblHours->setObjectName(labelPrefix + QStringLiteral("Hours"));
    m_lblDays = new QLabel(QStringLiteral("Days:"), this);
    m_lblDays->setObjectName(labelPrefix + QStringLiteral("Days"));
    // Room for "Minutes: 59" whatever the bars show.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("Minutes: 000"));
    for (QLabel *label : {m_lblMinutes, m_lblHours, m_lblDays})
        label->setMinimumWidth(labelWidth);
    auto *grid = new QGridLayout(this);
    grid->addWidget(m_lblMinutes, 0, 0);
    grid->addWidget(m_sbMinutes, 0, 1);
    grid->addWidget(m_lblHours, 1, 0);
    grid->addWidget(m_sbHours, 1, 1);
    grid->addWidget(m_lblDays, 2, 0);
    grid->addWidget(m_sbDays, 2, 1);
    // Any bar movement refreshes the title and labels, so SetParts can trigger this up to three
    // times before its own final call.
    for (QScrollBar *bar : {m_sbMinutes, m_sbHours, m_sbDays})
        connect(bar, &QScrollBar::valueChanged, this, &TIntervalGroup::sbIntervalChange);
}

int TIntervalGroup::Interval() const
{
    // Example: 30 minutes, 2 hours and 1 day give 30 + 120 + 1440 = 1590; the largest possible
    // total is 59 + 1380 + 43200 = 44639.
    return m_sbMinutes->value() + 60 * m_sbHours->value() + 1440 * m_sbDays->value();
}

void TIntervalGroup::SetParts(int minutes, int hours, int days)
{
    m_sbMinutes->setValue(minutes);
    m_sbHours->setValue(hours);
    m_sbDays->setValue(days);
    // Called even when setValue changed nothing, because valueChanged fires only on an actual
    // change and the title would otherwise stay stale.
    sbIntervalChange();
}

void TIntervalGroup::sbIntervalChange()
{
    setTitle(IntervalCaption(Interval()));
    m_lblMinutes->setText(QStringLiteral("Minutes: ") + QString::number(m_sbMinutes->value()));
    m_lblHours->setText(QStringLiteral("Hours: ") + QString::number(m_sbHours->value()));
    m_lblDays->setText(QStringLiteral("Days: ") + QString::number(m_sbDays->value()));
}
