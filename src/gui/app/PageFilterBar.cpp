/*
 * Keeps the page list's filter box, its count label and the Tags menu in step with the sort
 * proxy's filter, and carries the selection across each filter change. Typing or choosing a tag
 * goes through apply, which changes the proxy's filter and then refreshes the count. The proxy's
 * FilterAboutToChange makes letGoOfSelection store the selected and current pages and clear the
 * view's selection. The layoutChanged that follows makes rowsChanged select again those of them
 * still shown. Nothing filters before Attach: until then the tag, refilter and menu entry points
 * return early.
 */
#include "app/PageFilterBar.h"

#include "app/PageListModel.h"
#include "app/PageSelection.h"
#include "app/PageSort.h"
#include "model/PageList.h"
#include "model/PageTags.h"

#include <QAction>
#include <QActionGroup>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSet>

TPageFilterBar::TPageFilterBar(QListView *view, QWidget *parent)
    : QObject(parent)
    , m_lvURLs(view)
{
    m_edFilter = new QLineEdit(parent);
    m_edFilter->setObjectName(QStringLiteral("edFilter"));
    m_edFilter->setClearButtonEnabled(true);
    // The hint names the focusing shortcut in the platform's own spelling.
    m_edFilter->setPlaceholderText(
            QStringLiteral("Filter pages (%1)")
                    .arg(QKeySequence(Qt::CTRL | Qt::Key_L).toString(QKeySequence::NativeText)));
    // The box's focus and its Escape key are handled in eventFilter below.
    m_edFilter->installEventFilter(this);
    m_lblShown = new QLabel(parent);
    m_lblShown->setObjectName(QStringLiteral("lblShown"));
    // Hidden until a filter is on; showCount shows it.
    m_lblShown->hide();
}

void TPageFilterBar::Attach(TPageList *pages, TPageListModel *model, TPageSortProxy *proxy,
                            const TPageSelection *selection)
{
    m_pages = pages;
    m_model = model;
    m_proxy = proxy;
    m_selection = selection;
    // Typed words narrow the list at once.
    connect(m_edFilter, &QLineEdit::textChanged, this,
            [this](const QString &text) { apply([&] { m_proxy->SetFilterText(text); }); });
    // Pages come and go, or leave the filter's words as they change.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_proxy, signal, this, &TPageFilterBar::showCount);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &TPageFilterBar::showCount);
    // The view and its selection hear of the new rows first; then the selection is made again.
    connect(m_proxy, &TPageSortProxy::FilterAboutToChange, this, &TPageFilterBar::letGoOfSelection);
    // Connected before the count, so that on one layoutChanged the selection is made again first;
    // Qt calls the slots of a signal in the order they were connected.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &TPageFilterBar::rowsChanged);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &TPageFilterBar::showCount);
}

void TPageFilterBar::FocusFilter()
{
    m_edFilter->setFocus(Qt::ShortcutFocusReason);
    m_edFilter->selectAll();
}

void TPageFilterBar::SetTag(const QString &tag)
{
    if (m_proxy)
        apply([&] { m_proxy->SetFilterTag(tag); });
}

void TPageFilterBar::Refilter()
{
    if (m_proxy && m_proxy->Filter().IsActive())
        apply([this] { m_proxy->Refilter(); });
}

void TPageFilterBar::FillTagsMenu(QMenu *menu)
{
    menu->clear();
    // menu->clear() removes the actions but not the group of an earlier fill, a child of the menu;
    // deleting it here keeps groups from piling up.
    qDeleteAll(menu->findChildren<QActionGroup *>(Qt::FindDirectChildrenOnly));
    // Before Attach the menu is left empty.
    if (!m_pages || !m_proxy)
        return;
    auto *group = new QActionGroup(menu);
    const QString chosen = m_proxy->Filter().Tag();
    auto add = [&](const QString &caption, const QString &tag) {
        QAction *action = menu->addAction(caption);
        action->setCheckable(true);
        // The empty tag of "All pages" matches an empty choice, so it is the one checked while no
        // tag is chosen.
        action->setChecked(tag.compare(chosen, Qt::CaseInsensitive) == 0);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, tag] { SetTag(tag); });
        return action;
    };
    add(QStringLiteral("&All pages"), QString())->setObjectName(QStringLiteral("miAllPages"));
    menu->addSeparator();
    QStringList tags = PageTags::Collect(m_pages->All());
    // A chosen tag that no page carries any longer can still be let go of.
    if (!chosen.isEmpty() && !tags.contains(chosen, Qt::CaseInsensitive))
        tags.prepend(chosen);
    for (const QString &tag : std::as_const(tags)) {
        QString caption = tag;
        // A single "&" would mark a shortcut letter; doubled, it shows as itself. Only the caption
        // copy is changed, the tag passed on is the one stored.
        add(caption.replace(QLatin1Char('&'), QStringLiteral("&&")), tag);
    }
    // A chosen tag was prepended above, so "(no tags)" shows only when no page has a tag and none
    // is chosen.
    if (tags.isEmpty())
        menu->addAction(QStringLiteral("(no tags)"))->setEnabled(false);
}

void TPageFilterBar::apply(const std::function<void()> &change)
{
    // Before Attach a change is dropped.
    if (!m_proxy)
        return;
    change();
    showCount(); // maybe the same rows, now under a filter
}

void TPageFilterBar::rowsChanged()
{
    // Runs only after letGoOfSelection, once per change; std::exchange resets the flag so a later
    // layout change of its own leaves the selection alone.
    if (!std::exchange(m_rowsChanged, false) || !m_model)
        return;
    QItemSelection rows;
    int first = -1;
    const int count = m_proxy->rowCount();
    // The row runs up to count itself so that a run of kept rows reaching the end is closed: with
    // 4 rows and rows 2 and 3 kept, row 4 counts as out and selects 2 to 3. Each run of adjacent
    // kept rows goes in as one range; with no kept pages the loop does not run.
    for (int row = 0; row <= count && !m_kept.isEmpty(); ++row) {
        const bool in = row < count
                && m_kept.contains(m_model->PageAt(m_proxy->mapToSource(m_proxy->index(row, 0))));
        if (in && first < 0)
            first = row;
        if (!in && first >= 0) {
            rows.select(m_proxy->index(first, 0), m_proxy->index(row - 1, 0));
            first = -1;
        }
    }
    QItemSelectionModel *selectionModel = m_lvURLs->selectionModel();
    if (!rows.isEmpty())
        selectionModel->select(rows, QItemSelectionModel::Select);
    QModelIndex currentIndex =
            m_current ? m_proxy->mapFromSource(m_model->IndexOf(m_current)) : QModelIndex();
    // The current page now hidden, or none: the current row moves to the first selected row.
    if (!currentIndex.isValid() && !rows.isEmpty())
        currentIndex = rows.first().topLeft();
    if (currentIndex.isValid()) {
        if (currentIndex != m_lvURLs->currentIndex())
            selectionModel->setCurrentIndex(currentIndex, QItemSelectionModel::NoUpdate);
        m_lvURLs->scrollTo(currentIndex);
    }
    // Emptied so that no page pointers are held until the next change.
    m_kept.clear();
    m_current = nullptr;
    Q_EMIT FilterChanged();
}

void TPageFilterBar::letGoOfSelection()
{
    // Across a change of the rows shown, the view's own selection can widen over hidden pages:
    // it is made again from the pages afterwards.
    m_rowsChanged = true;
    const QList<TWebPage *> &selected = m_selection->SelectedPagesAnyOrder();
    m_kept = QSet<const TWebPage *>(selected.cbegin(), selected.cend());
    // The current page is kept apart from the selection, since it need not be selected.
    m_current = m_model->PageAt(m_proxy->mapToSource(m_lvURLs->currentIndex()));
    if (!m_kept.isEmpty())
        m_lvURLs->selectionModel()->clearSelection();
}

void TPageFilterBar::showCount()
{
    if (!m_proxy || !m_model)
        return;
    const bool on = m_proxy->Filter().IsActive();
    // When off, the label is only hidden; its text is written again once a filter is on, e.g. "3
    // of 10 pages shown".
    if (on)
        m_lblShown->setText(QStringLiteral("%1 of %2 pages shown")
                                    .arg(m_proxy->rowCount())
                                    .arg(m_model->rowCount()));
    m_lblShown->setVisible(on);
}

bool TPageFilterBar::eventFilter(QObject *watched, QEvent *event)
{
    // Every page's text is made as the box takes the focus, not on the first letter typed.
    if (watched == m_edFilter && event->type() == QEvent::FocusIn && m_proxy)
        m_proxy->PrepareFilter();
    if (watched == m_edFilter && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Clearing the text fires textChanged, which empties the filter through apply; returning
        // true stops Escape going any further.
        m_edFilter->clear();
        m_lvURLs->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QObject::eventFilter(watched, event);
}
