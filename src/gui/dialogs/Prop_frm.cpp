/*
 * Shows one web page's properties in a modal dialog. buildValues makes a grid of one-line value
 * labels and keeps each in m_values under its object name. Fill looks those labels up by name and
 * writes the texts from PropertiesTexts and the page's filter summary into them. On the first
 * show, showEvent sizes and places the window; done stores its width in the preferences, and the
 * next dialog's showEvent starts from that width. ShowProperties runs these steps in order on a
 * dialog that lives on the stack.
 */
#include "dialogs/Prop_frm.h"

#include "app/PageListModel.h"
#include "check/FailureCount.h"
#include "desktop/FitScreen.h"
#include "dialogs/Url_frm.h"
#include "filter/FilterRules.h"
#include "model/Properties.h"
#include "model/Webpage.h"
#include "platform/Clock.h"
#include "prefs/Prefs.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A value of one line: a text too long for the window ends in "..." and shows whole as the
// label's tool tip.
class TValueLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // QLabel's own painting is bypassed so that a text wider than the contents area is cut with
    // "..." at its right edge; the pen follows the enabled state.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       foregroundRole()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        updateTip();
    }
    // Refreshing the tip just before a tool tip is asked for catches a setText that came without a
    // resize.
    bool event(QEvent *event) override
    {
        // The tool tip follows the text.
        if (event->type() == QEvent::ToolTip)
            updateTip();
        return QLabel::event(event);
    }

private:
    void updateTip()
    {
        // For example, a text 300 pixels wide in a 250-pixel area gets itself as tip; a 200-pixel
        // text clears the tip.
        const bool cut = fontMetrics().horizontalAdvance(text()) > contentsRect().width();
        setToolTip(cut ? text() : QString());
    }
};

} // namespace

TPropFrm::TPropFrm(TPrefs &prefs, QWidget *parent)
    : TKeyDialog(parent)
    , m_prefs(prefs)
{
    setObjectName(QStringLiteral("PropFrm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    QFrame *panel = buildValues();
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    RouteChildKeys();
}

// The panel of the page's values, one per line, in groups between separators.
QFrame *TPropFrm::buildValues()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlProperties"));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *grid = new QGridLayout(panel);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(10);
    int row = 0;
    auto separator = [&] {
        auto *line = new QFrame(panel);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        grid->addWidget(line, row++, 0, 1, 2);
    };
    auto value = [&](const char *caption, const char *name) {
        // An empty caption, used for the countdown line, leaves column 0 of that row blank, so the
        // value sits under the caption of the row above.
        if (caption[0]) {
            auto *label = new QLabel(QString::fromLatin1(caption), panel);
            label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Caption"));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(label, row, 0);
        }
        auto *label = new TValueLabel(panel);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        // One line that stretches with the window; a long text is cut at the edge.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        label->setMinimumWidth(1);
        // A fixed height of one font line keeps every row to one line of text.
        label->setFixedHeight(label->fontMetrics().height());
        grid->addWidget(label, row++, 1);
        // Fill and showEvent find labels by these names and use the result without a null check,
        // so any name they use must be created here.
        m_values.insert(label->objectName(), label);
    };
    value("Description:", "lblDescription");
    value("Address:", "lblURL");
    separator();
    value("Status:", "lblStatus");
    value("Failed checks in a row:", "lblFailures");
    separator();
    value("Interval:", "lblInterval");
    value("Last checked:", "lblLastCheck");
    value("Last modified:", "lblLastMod");
    value("Check due:", "lblCheckDue");
    value("", "lblCountdown");
    value("Checksum:", "lblChecksum");
    separator();
    value("Start check:", "lblStart");
    value("Stop check:", "lblStop");
    value("Filters:", "lblFilters");
    // The stretch row below the last value keeps the rows at the top when the panel is taller than
    // they need.
    grid->setRowStretch(row, 1);
    return panel;
}

void TPropFrm::Fill(const TWebPage &page, qint64 now)
{
    const TPropertiesTexts t = PropertiesTexts(page, now, m_prefs.VaryCheckTimes);
    setWindowTitle(t.Caption);
    setWindowIcon(TPageListModel::StatusIcon(page.IconIndex()));
    const std::pair<const char *, const QString *> fields[] = {{"lblDescription", &t.Description},
                                                               {"lblURL", &t.URL},
                                                               {"lblStatus", &t.Status},
                                                               {"lblInterval", &t.Interval},
                                                               {"lblLastCheck", &t.LastCheck},
                                                               {"lblLastMod", &t.LastModified},
                                                               {"lblCheckDue", &t.CheckDue},
                                                               {"lblCountdown", &t.Countdown},
                                                               {"lblChecksum", &t.Checksum},
                                                               {"lblStart", &t.StartText},
                                                               {"lblStop", &t.StopText}};
    // Each pair names a label and points into t, which lives until Fill returns, so the pointers
    // stay valid through the loop.
    for (const auto &[name, text] : fields)
        m_values.value(QString::fromLatin1(name))->setText(*text);
    // Only a page with filter rules has the line that names them.
    const QString rules = TFilterRules::Of(page).Summary();
    QLabel *filters = m_values.value(QStringLiteral("lblFilters"));
    filters->setText(rules);
    // The caption is hidden or shown together with its value, so an empty summary leaves no bare
    // "Filters:" line.
    filters->setVisible(!rules.isEmpty());
    if (auto *caption = findChild<QLabel *>(QStringLiteral("lblFiltersCaption")))
        caption->setVisible(!rules.isEmpty());
    m_values.value(QStringLiteral("lblFailures"))->setText(FailuresText(page));
}

int TPropFrm::exec()
{
    // Setting the flag before each exec applies any change to AlwaysOnTop since the last time the
    // dialog was shown.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_prefs.AlwaysOnTop);
    return TKeyDialog::exec();
}

void TPropFrm::showEvent(QShowEvent *event)
{
    TKeyDialog::showEvent(event);
    // m_placed limits sizing and placement to the first show, so later show events keep the size
    // and position the user chose.
    if (m_placed)
        return;
    m_placed = true;
    const QScreen *s = parentWidget() ? parentWidget()->screen() : screen();
    // Sizes are designed at 96 dots per inch; a 144-dpi screen gives a scale of 1.5.
    const double scale = s ? s->logicalDotsPerInch() / 96.0 : 1.0;
    // The height is fixed (larger when the font needs it); the width lies between the
    // smallest and the screen's.
    int height = qMax(int(DesignedHeight * scale), minimumSizeHint().height());
    if (s) {
        // A screen too low for it: as high as fits, down to what the rows need.
        const int frame = frameGeometry().height() - geometry().height();
        // The room is the available height less a 16-pixel margin and the frame; for example 700
        // available and a 30-pixel frame leave 654. The rows' minimum still wins over a smaller
        // room.
        const int room = s->availableGeometry().height() - 16 - frame;
        height = qMax(qMin(height, room), minimumSizeHint().height());
    }
    // Without a screen there is no upper width limit.
    const int maxWidth = s ? qMax(MinimumWidth, s->availableGeometry().width()) : QWIDGETSIZE_MAX;
    setFixedHeight(height);
    setMinimumWidth(MinimumWidth);
    setMaximumWidth(maxWidth);
    // The first window opens at the designed width for the screen's density; after that at the
    // width the user left it.
    const int width = m_prefs.PropWidth == TPrefs().PropWidth ? int(m_prefs.PropWidth * scale)
                                                              : m_prefs.PropWidth;
    resize(qBound(MinimumWidth, width, maxWidth), height);
    // Wide enough for the address, the times, the server's date and the failures, so that
    // none of them is cut.
    layout()->activate();
    // missing ends as the most pixels any of the five labels lacks; a URL needing 420 pixels in a
    // 380-pixel label gives 40, and the window grows by 40, capped by maxWidth and the work area.
    int missing = 0;
    for (const char *name : {"lblURL", "lblLastCheck", "lblLastMod", "lblCheckDue", "lblFailures"})
        if (const QLabel *label = m_values.value(QString::fromLatin1(name)))
            missing = qMax(missing,
                           label->fontMetrics().horizontalAdvance(label->text())
                                   - label->contentsRect().width());
    if (missing > 0)
        resize(qBound(MinimumWidth, this->width() + missing,
                      qMin(maxWidth, BoundedToWorkArea(this, QSize(maxWidth, height)).width())),
               height);
    PlaceDialog(this, parentWidget());
    m_btnOK->setFocus();
}

void TPropFrm::done(int result)
{
    // The width is saved on every close, through OK or the close box alike.
    m_prefs.PropWidth = width();
    TKeyDialog::done(result);
}

QString TPropFrm::KeyHelpTopic() const
{
    return QStringLiteral("Properties.htm");
}

// The page is dereferenced, so it must not be null. The slot lets the caller reach the open
// dialog; a QPointer becomes null once frm is destroyed when this function returns.
void ShowProperties(TWebPage *page, TPrefs &prefs, QWidget *mainWindow, QPointer<QDialog> *slot)
{
    TPropFrm frm(prefs, mainWindow);
    frm.Fill(*page, CurrentTime());
    if (slot)
        *slot = &frm;
    frm.exec();
}
