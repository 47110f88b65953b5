#pragma once

#include <QGroupBox>

class QLabel;
class QScrollBar;

// The interval entry shared by the batch interval dialog and the import wizard: three bars
// for minutes, hours and days, a caption that names the interval, and labels with the
// positions. `prefix` starts the child names ("sbFavInterval" + "Minutes", ...).
class TIntervalGroup : public QGroupBox
{
    Q_OBJECT
public:
    TIntervalGroup(const QString &name, const QString &barPrefix, const QString &labelPrefix,
                   QWidget *parent = nullptr);

    int Interval() const; // minutes + 60 * hours + 1440 * days
    void SetParts(int minutes, int hours, int days);
    QScrollBar *sbMinutes() const { return m_sbMinutes; }
    QScrollBar *sbHours() const { return m_sbHours; }
    QScrollBar *sbDays() const { return m_sbDays; }
    // Rewrites the caption and the labels from the bars.
    void sbIntervalChange();

private:
    QScrollBar *m_sbMinutes;
    QScrollBar *m_sbHours;
    QScrollBar *m_sbDays;
    QLabel *m_lblMinutes;
    QLabel *m_lblHours;
    QLabel *m_lblDays;
};
