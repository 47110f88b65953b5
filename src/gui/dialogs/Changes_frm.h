#pragma once

#include "filter/FilterRules.h"
#include "history/HistoryStore.h"
#include "history/TextDiff.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TPrefs;
class TWebPage;
struct TShownChanges;

// The versions of one page and what changed between them. One version selected: the change
// from the version before it; two selected: the change between those two. Large versions are
// read and compared on a worker thread, so the window stays responsive; what shows before
// stays until the new difference is ready.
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
    // Shown for a page with filter rules: what its ignore rules took out, greyed.
    QCheckBox *cbShowIgnored() const { return m_cbShowIgnored; }
    // The colour of the lines the ignore rules took out.
    static QColor IgnoredColor();
    QPushButton *btnNext() const { return m_btnNext; }
    QPushButton *btnPrevious() const { return m_btnPrevious; }
    QPushButton *btnOpen() const { return m_btnOpen; }
    QPushButton *btnCopy() const { return m_btnCopy; }
    QSplitter *Splitter() const { return m_splitter; }
    // The change the view is on (1, 2, ...), 0 before the first; and how many there are.
    int CurrentChange() const { return m_current; }
    int Changes() const { return m_diff.Changes; }
    // Whether a difference is still being worked out for the selection.
    bool Computing() const { return m_computing; }

    void NextChange();
    void PreviousChange();

Q_SIGNALS:
    // The difference for the selection shows.
    void ChangesShown();

protected:
    void done(int result) override; // remembers the size and the splitter
    void showEvent(QShowEvent *event) override;

private:
    struct TJobs;
    struct TText
    {
        qint64 Id;
        bool Source;
        QString Text;
    };

    void buildPanes();
    QHBoxLayout *buildButtonBar();
    void connectCommands(TWebPage *page);
    QTreeWidgetItem *fillVersions();
    void ShowSelected();
    // The text of a version as last shown, if it is at hand.
    std::optional<QString> KnownText(qint64 id, bool source) const;
    void Show(int generation, TShownChanges shown);
    void GoToChange(int change);
    void FitSizeColumn();

    QPointer<TWebPage> m_page;
    THistoryKey m_key;
    const THistoryReader &m_reader;
    TPrefs &m_prefs;
    TOpenPage m_openPage;
    TFilterRules m_rules; // the page's, as the window opened
    QList<THistoryVersion> m_versions;

    QSplitter *m_splitter;
    QTreeWidget *m_lvVersions;
    QLabel *m_lblMessage;
    QPlainTextEdit *m_reChanges;
    QRadioButton *m_rbText;
    QRadioButton *m_rbSource;
    QCheckBox *m_cbShowIgnored;
    QPushButton *m_btnPrevious;
    QPushButton *m_btnNext;
    QPushButton *m_btnOpen;
    QPushButton *m_btnCopy;

    TTextDiff m_diff;
    QList<int> m_changeBlocks; // the block each change starts at
    int m_current = 0;
    bool m_placed = false;
    bool m_computing = false;
    // Shared with the worker threads, which outlive the window when it closes meanwhile.
    std::shared_ptr<TJobs> m_jobs;
    QList<TText> m_texts; // the two texts last shown, for the next selection
};
