#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class TPrefs;

// The pop-up for a page's state: "Web page is not reachable:" or "Web page is reachable
// again:" with the page and, for a failure, its error. It stands apart from the update
// pop-up, whose queue is for changes: a state alert never waits behind a change, nor a change
// behind it. Notes that arrive while one shows join it (the latest few), so that a server
// that takes many pages down at once gives one note.
class TStateNote : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxEntries = 4;

    // The preferences must outlive the window.
    explicit TStateNote(const TPrefs &prefs, QWidget *parent = nullptr);
    ~TStateNote() override;

    void ShowEntry(const QString &heading, const QString &text);
    // The entries shown, each its heading and its text, oldest first.
    QList<std::pair<QString, QString>> Entries() const { return m_entries; }
    QLabel *lblText() const { return m_text; }
    QTimer *Timer() const { return m_timer; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();

    const TPrefs &m_prefs;
    QLabel *m_text = nullptr;
    QTimer *m_timer = nullptr;
    QList<std::pair<QString, QString>> m_entries;
};
