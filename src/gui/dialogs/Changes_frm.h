#pragma once

#include "history/HistoryStore.h"
#include "history/TextDiff.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTreeWidget;
class TDiffHighlighter;
class TPrefs;
class TWebPage;

// The versions of one page and what changed between them. One version selected: the change
// from the version before it; two selected: the change between those two.
class TChangesFrm : public QDialog
{
    Q_OBJECT
public:
    using TOpenPage = std::function<void(TWebPage *page)>;

    TChangesFrm(TWebPage *page, const THistoryReader &reader, TPrefs &prefs, TOpenPage openPage,
                QWidget *parent = nullptr);
    ~TChangesFrm() override;

    // The colours of inserted and removed words.
    static QColor InsertedColor();
    static QColor RemovedColor();

    QTreeWidget *lvVersions() const { return m_lvVersions; }
    QPlainTextEdit *reChanges() const { return m_reChanges; }
    QLabel *lblMessage() const { return m_lblMessage; }
    QRadioButton *rbText() const { return m_rbText; }
    QRadioButton *rbSource() const { return m_rbSource; }
    QPushButton *btnNext() const { return m_btnNext; }
    QPushButton *btnPrevious() const { return m_btnPrevious; }
    QPushButton *btnOpen() const { return m_btnOpen; }
    QPushButton *btnCopy() const { return m_btnCopy; }
    QSplitter *Splitter() const { return m_splitter; }
    // The change the view is on (1, 2, ...), 0 before the first; and how many there are.
    int CurrentChange() const { return m_current; }
    int Changes() const { return m_diff.Changes; }

    void NextChange();
    void PreviousChange();

protected:
    void done(int result) override; // remembers the size and the splitter
    void showEvent(QShowEvent *event) override;

private:
    void ShowSelected();
    // Decoded text (or source) of a version; empty when it cannot be read.
    QString VersionText(int row);
    void ShowDiff(const QString &before, const QString &after);
    void GoToChange(int change);

    QPointer<TWebPage> m_page;
    THistoryKey m_key;
    const THistoryReader &m_reader;
    TPrefs &m_prefs;
    TOpenPage m_openPage;
    QList<THistoryVersion> m_versions;

    QSplitter *m_splitter;
    QTreeWidget *m_lvVersions;
    QLabel *m_lblMessage;
    QPlainTextEdit *m_reChanges;
    TDiffHighlighter *m_highlighter;
    QRadioButton *m_rbText;
    QRadioButton *m_rbSource;
    QPushButton *m_btnPrevious;
    QPushButton *m_btnNext;
    QPushButton *m_btnOpen;
    QPushButton *m_btnCopy;

    TTextDiff m_diff;
    QList<int> m_changeBlocks; // the block each change starts at
    int m_current = 0;
    bool m_placed = false;
};
