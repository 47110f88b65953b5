#pragma once

#include "check/CheckWindow.h"

#include <QGroupBox>
#include <array>

class QCheckBox;
class QLabel;
class QTimeEdit;
class QToolButton;

// "Check only: [days of the week] between [from] and [to]": a page's check window in the
// add/modify and batch-modify dialogs. Unticked, the page is checked at any time.
class TCheckWindowBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TCheckWindowBox(QWidget *parent = nullptr);

    void SetWindow(const TCheckWindow &window);
    // Always when "Check only" is not ticked.
    TCheckWindow Window() const;
    // Whether the user changed anything since SetWindow: several pages keep their own windows
    // unless it was.
    bool Edited() const { return m_edited; }
    // "Check only" is ticked without a day: the dialog refuses it.
    bool NoDayChosen() const;

    QCheckBox *cbCheckOnly() const { return m_cbCheckOnly; }
    QToolButton *btnDay(int dayOfWeek) const { return m_days[dayOfWeek - 1]; } // 1: Monday
    QTimeEdit *teFrom() const { return m_teFrom; }
    QTimeEdit *teTo() const { return m_teTo; }

private:
    void updateEnabled();

    QCheckBox *m_cbCheckOnly;
    std::array<QToolButton *, 7> m_days{};
    QLabel *m_lblBetween;
    QTimeEdit *m_teFrom;
    QLabel *m_lblAnd;
    QTimeEdit *m_teTo;
    bool m_edited = false;
    bool m_filling = false;
};

// The message for a window without a day.
inline constexpr char NoCheckDayText[] = "Please choose at least one day on which to check.";
