/*
 * Finds, in the main page list, the next page whose description or address contains the typed
 * text, and places its small window beside the main window. Case is ignored by upper-casing both
 * sides. The search starts just after the one selected row, or at the top when zero or several
 * rows are selected, and wraps round. The match is left as the only selected row, so the next
 * search continues after it. FindFrmPosition is a pure function of rectangles and a size; place
 * feeds it the main window's frame, the screen's work area and this window's size with a frame
 * added.
 */
#include "dialogs/Find_frm.h"

#include "app/PageListModel.h"
#include "model/Webpage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

QPoint FindFrmPosition(const QRect &owner, const QRect &work, const QSize &size)
{
    // QRect's right() and bottom() are the last pixel inside; these are the edges.
    const int mLeft = owner.x(), mTop = owner.y(), mWidth = owner.width(), mHeight = owner.height();
    const int mRight = mLeft + mWidth, mBottom = mTop + mHeight;
    const int wLeft = work.x(), wTop = work.y();
    const int wRight = wLeft + work.width(), wBottom = wTop + work.height();
    const int w = size.width(), h = size.height();
    const int centredX = mLeft + (mWidth - w) / 2;
    const int centredY = mTop + (mHeight - h) / 2;

    QPoint at;
    // A side is taken only if the window fits there with 8 pixels to the owner and 8 more to the
    // work area's edge. Example: owner (100, 100, 800×600), work area (0, 0, 1920×1040), window
    // 300×100. Then 100 + 600 + 100 + 16 = 816 < 1040, so the window goes below at x = 100 + (800
    // − 300) / 2 = 350 and y = 700 + 8 = 708, which the clamps leave alone.
    if (mTop + mHeight + h + 16 < wBottom)
        at = QPoint(centredX, mBottom + 8);
    else if (mLeft + mWidth + w + 16 < wRight)
        at = QPoint(mRight + 8, centredY);
    else if (mLeft - w - 8 > wLeft)
        at = QPoint(mLeft - w - 8, centredY);
    else if (mTop - h - 8 > wTop)
        at = QPoint(centredX, mTop - h - 8);
    else
        at = QPoint(centredX, centredY);

    // The clamps run right then left, bottom then top, so a window larger than the work area ends
    // at the left and top margins.
    const int margin = 8;
    if (at.x() + w > wRight - margin)
        at.setX(wRight - margin - w);
    if (at.x() < wLeft + margin)
        at.setX(wLeft + margin);
    if (at.y() + h > wBottom - margin)
        at.setY(wBottom - margin - h);
    if (at.y() < wTop + margin)
        at.setY(wTop + margin);
    return at;
}

TFindFrm::TFindFrm(QListView *lvURLs, bool alwaysOnTop, QWidget *owner)
    : TKeyDialog(owner)
    , m_lvURLs(lvURLs)
{
    setObjectName(QStringLiteral("FindFrm"));
    setWindowTitle(QStringLiteral("Find"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop);
    // Modeless and deleted on close, so each opening makes a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    m_edFindText = new QLineEdit(this);
    m_edFindText->setObjectName(QStringLiteral("edFindText"));
    m_edFindText->setMaxLength(MaxFindText);
    m_btnFind = new QPushButton(QStringLiteral("&Find next"), this);
    m_btnFind->setObjectName(QStringLiteral("btnFind"));
    // Off until there is text; edFindTextChange keeps it in step with the field.
    m_btnFind->setEnabled(false);
    m_btnClose = new QPushButton(QStringLiteral("&Close"), this);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_lblStatus = new QLabel(this);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    for (QPushButton *button : {m_btnFind, m_btnClose})
        button->setAutoDefault(false); // the keys are ours

    auto *top = new QHBoxLayout;
    top->addWidget(m_edFindText, 1);
    top->addWidget(m_btnFind);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_lblStatus, 1);
    bottom->addWidget(m_btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    // The window is exactly its layout's size hint, which the two minimum widths below set.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_edFindText->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    // Wide enough for the longest status text, so a message never widens the window.
    m_lblStatus->setMinimumWidth(
            fontMetrics().horizontalAdvance(QStringLiteral("No pages to search")));

    connect(m_edFindText, &QLineEdit::textChanged, this, &TFindFrm::edFindTextChange);
    connect(m_btnFind, &QPushButton::clicked, this, &TFindFrm::btnFindClick);
    connect(m_btnClose, &QPushButton::clicked, this, &TFindFrm::btnCloseClick);
    RouteChildKeys();
}

TFindFrm::~TFindFrm() = default;

void TFindFrm::edFindTextChange()
{
    m_lblStatus->clear();
    // Any edit clears the last status, so it never describes older text.
    m_btnFind->setEnabled(!m_edFindText->text().isEmpty());
}

void TFindFrm::btnFindClick()
{
    // OkKey calls this directly, so Enter with an empty field stops here as the disabled button
    // would.
    if (!m_btnFind->isEnabled())
        return;
    const QAbstractItemModel *model = m_lvURLs->model();
    const int rows = model ? model->rowCount() : 0;
    if (rows == 0) {
        m_lblStatus->setText(QStringLiteral("No pages to search"));
        return;
    }
    int start = 0;
    const QModelIndexList selected = m_lvURLs->selectionModel()->selectedRows();
    // With none or several rows selected the search starts at row 0.
    if (selected.size() == 1)
        start = selected.first().row() + 1;

    const QString wanted = m_edFindText->text().toUpper();
    const auto matches = [&](int row) {
        // A row whose page role holds no TWebPage never matches.
        const auto *page = qobject_cast<const TWebPage *>(
                model->index(row, 0).data(TPageListModel::PageRole).value<QObject *>());
        return page
                && (page->Description.toUpper().contains(wanted)
                    || page->URL.toUpper().contains(wanted));
    };
    int found = -1;
    for (int row = start; row < rows && found < 0; ++row)
        if (matches(row))
            found = row;
    // The second pass wraps round from the top. With rows 0–4 and row 3 selected, row 4 is tried,
    // then rows 0 to 4, so the selected row is found again when it is the only match.
    for (int row = 0; row < rows && found < 0; ++row)
        if (matches(row))
            found = row;
    if (found < 0) {
        m_lblStatus->setText(QStringLiteral("No match found"));
        return;
    }
    const QModelIndex index = model->index(found, 0);
    // The match becomes the only selected and current row, which makes the next search start just
    // below it.
    m_lvURLs->clearSelection();
    m_lvURLs->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_lvURLs->scrollTo(index);
    m_lblStatus->setText(QStringLiteral("Match found"));
}

void TFindFrm::btnCloseClick()
{
    close();
}

void TFindFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show places the window; later show events leave its position alone.
    if (m_placed)
        return;
    m_placed = true;
    // adjustSize first, so size() is the fixed size that place works with.
    adjustSize();
    place();
}

void TFindFrm::place()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = owner ? owner->screen() : this->screen();
    // Without an owner window or screen, the window keeps the position the system gives it.
    if (!owner || !screen)
        return;
    // Our frame is not known before the window manager has framed the window; the main
    // window's frame tells how wide it will be.
    const QRect outer = owner->frameGeometry();
    const QRect inner = owner->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // FindFrmPosition works with frame rectangles, so this window's client size is grown by the
    // owner's frame margins.
    const QPoint at = FindFrmPosition(outer, screen->availableGeometry(), size().grownBy(frame));
    // setGeometry takes the client area, so the chosen frame corner is moved in by the frame's
    // left and top.
    setGeometry(QRect(at + QPoint(frame.left(), frame.top()), size()));
}

void TFindFrm::CancelKey()
{
    btnCloseClick();
}

bool TFindFrm::OkKey()
{
    btnFindClick();
    return true;
}
