/*
 * Builds the about box from three parts: a fixed-colour band with the program's name and version,
 * a grid of link rows, and a body holding the compile date and the OK button. The links are plain
 * QLabels. A left-button release on one reaches the dialog's event filter, which dispatches on the
 * label's object name to the browser, the help window, the mail client or the data folder. A
 * double click on the title shows or hides the compile date. The first show sizes the box by the
 * screen's dots per inch and places it.
 */
#include "dialogs/About_frm.h"

#include "common/Utils.h"
#include "desktop/BrowserGui.h"
#include "desktop/Help_frm.h"
#include "dialogs/Url_frm.h"
#include "prefs/Prefs.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The text is plain, so an address shows exactly as written. The underline, blue text and hand
// cursor only make it look clickable; the click itself is handled in eventFilter.
QLabel *linkLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// The icon is drawn at `size` pixels, but the label is fixed at 18 by 18, so the icon column keeps
// one width in every row.
QLabel *rowIcon(const QIcon &icon, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(icon.pixmap(size, size));
    label->setFixedSize(18, 18);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

TAboutFrm::TAboutFrm(TPrefs &prefs, QWidget *parent, const TAboutLinks &links)
    : TKeyDialog(parent)
    , m_prefs(prefs)
    , m_links(links)
{
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildBand());
    layout->addLayout(buildBody(buildLinkRows()), 1);

    // The box sees the keys first; the labels take the clicks.
    RouteChildKeys();
}

// The white band: icon, title, description and credits. Its colours are fixed, so that it
// reads the same under a dark desktop theme.
QFrame *TAboutFrm::buildBand()
{
    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("shWhiteTop"));
    band->setFrameShape(QFrame::Box);
    band->setFrameShadow(QFrame::Sunken); // drawn in the two shades set below
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, Qt::white);
    bandPalette.setColor(QPalette::WindowText, Qt::black);
    // Light and Dark both take the dialog's own Dark colour, so the sunken box's two edges are
    // drawn alike.
    bandPalette.setColor(QPalette::Light, palette().color(QPalette::Dark));
    bandPalette.setColor(QPalette::Dark, palette().color(QPalette::Dark));
    band->setPalette(bandPalette);
    // Without auto-fill, the white Window colour would not be painted behind the band.
    band->setAutoFillBackground(true);
    band->setMinimumHeight(74);
    auto *imIcon = new QLabel(band);
    imIcon->setObjectName(QStringLiteral("imIcon"));
    imIcon->setPixmap(QIcon(QStringLiteral(":/icons/tavrel.svg")).pixmap(32, 32));
    imIcon->setFixedSize(32, 32);
    m_lblTitle = new QLabel(QStringLiteral("Tavrel ") + VersionText() + BuildText(), band);
    m_lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = m_lblTitle->font();
    titleFont.setBold(true);
    // Enlarged by a quarter: for example, a 8-point font becomes a 10-point one.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 10.0 / 8.0);
    m_lblTitle->setFont(titleFont);
    auto *lblDescription =
            new QLabel(QStringLiteral("A free web page update monitoring program"), band);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    auto *lblAuthor = new QLabel(QStringLiteral("Written by the Tavrel developers"), band);
    lblAuthor->setObjectName(QStringLiteral("lblAuthor"));
    auto *bandText = new QVBoxLayout;
    bandText->setSpacing(2);
    bandText->addWidget(m_lblTitle);
    bandText->addWidget(lblDescription);
    bandText->addWidget(lblAuthor);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 8, 12, 8);
    bandLayout->setSpacing(12);
    bandLayout->addWidget(imIcon, 0, Qt::AlignTop);
    bandLayout->addLayout(bandText, 1);
    return band;
}

// The link rows: a picture, a caption and one or two links each.
QGridLayout *TAboutFrm::buildLinkRows()
{
    auto *rows = new QGridLayout;
    rows->setHorizontalSpacing(8);
    // Column 2, which holds the links, takes all the spare width; the icon and caption columns
    // stay at their natural size.
    rows->setColumnStretch(2, 1);
    int row = 0;
    // Each call fills the next grid row and adds its links to m_linkLabels, the list that Link and
    // eventFilter search. `row` is captured by reference, so the rows follow the order of the
    // calls.
    auto addRow = [&](const QIcon &icon, int iconSize, const QString &caption,
                      std::initializer_list<QLabel *> labels) {
        auto *label = new QLabel(caption, this);
        rows->addWidget(rowIcon(icon, iconSize, this), row, 0, Qt::AlignTop);
        rows->addWidget(label, row, 1, Qt::AlignTop);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        for (QLabel *link : labels) {
            column->addWidget(link);
            m_linkLabels << link;
        }
        rows->addLayout(column, row, 2);
        ++row;
    };
    const QStyle *s = style();
    // A row whose address is empty is skipped and the rows below move up. The Help and Tavrel Data
    // rows have no such test and are always shown.
    if (!m_links.HomePage.isEmpty())
        addRow(s->standardIcon(QStyle::SP_DriveNetIcon), 16, QStringLiteral("Homepage:"),
               {linkLabel(QStringLiteral("lblWebsite"), m_links.HomePage, this)});
    addRow(s->standardIcon(QStyle::SP_DialogHelpButton), 16, QStringLiteral("Help:"),
           {linkLabel(QStringLiteral("lblFAQs"), QStringLiteral("Frequently asked questions"),
                      this)});
    if (!m_links.Email.isEmpty())
        addRow(s->standardIcon(QStyle::SP_FileDialogContentsView), 16, QStringLiteral("Email:"),
               {linkLabel(QStringLiteral("lblEmail"), m_links.Email, this)});
    // Two labels share the gifts row; linkClick treats both as the same link.
    if (!m_links.GiftPage.isEmpty())
        addRow(s->standardIcon(QStyle::SP_DialogYesButton), 16, QStringLiteral("Gifts:"),
               {linkLabel(QStringLiteral("lblGifts"), QStringLiteral("If Tavrel is useful to you,"),
                          this),
                linkLabel(QStringLiteral("lblGifts2"), QStringLiteral("a gift keeps it going"),
                          this)});
    addRow(s->standardIcon(QStyle::SP_DirOpenIcon), 16, QStringLiteral("Tavrel Data:"),
           {linkLabel(QStringLiteral("lblData"), QStringLiteral("Open folder in the file manager"),
                      this)});
    return rows;
}

// The compile date (for a beta) and the OK button, under the link rows.
QVBoxLayout *TAboutFrm::buildBody(QGridLayout *rows)
{
    // __DATE__ and __TIME__ are the standard macros for when this file was built.
    m_lblCompile = new QLabel(CompiledText(__DATE__, __TIME__), this);
    m_lblCompile->setObjectName(QStringLiteral("lblCompile"));
    m_lblCompile->setAlignment(Qt::AlignCenter);
    // Hidden, but its line is kept, so that showing it does not move the button.
    QSizePolicy keep = m_lblCompile->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_lblCompile->setSizePolicy(keep);
    // Shown at first only for a beta; lblTitleDblClick can show or hide it for any build.
    m_lblCompile->setVisible(ProgramVersion().IsBeta);

    m_btnOK = new QPushButton(QStringLiteral("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_btnOK);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->addLayout(rows);
    body->addStretch(1);
    body->addWidget(m_lblCompile);
    body->addLayout(bottom);
    return body;
}

// Searched linearly by object name. Returns null for a row that was left out, for example
// "lblEmail" when the email address is empty.
QLabel *TAboutFrm::Link(const QString &name) const
{
    for (QLabel *link : m_linkLabels)
        if (link->objectName() == name)
            return link;
    return nullptr;
}

int TAboutFrm::exec()
{
    // Read again at each exec, so a change to the preference since the last showing takes effect.
    // The flag is set while the box is hidden, before it is shown.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_prefs.AlwaysOnTop);
    return TKeyDialog::exec();
}

void TAboutFrm::showEvent(QShowEvent *event)
{
    TKeyDialog::showEvent(event);
    // Sized and placed on the first show only; a later exec of the same box keeps the size and
    // place already set.
    if (m_placed)
        return;
    m_placed = true;
    // The designed size at 96 dots per inch, larger when the font needs it.
    const double scale = screen() ? screen()->logicalDotsPerInch() / 96.0 : 1.0;
    const QSize designed(int(DesignedWidth * scale), int(DesignedHeight * scale));
    // expandedTo keeps the larger value in each direction, so the layout's minimum wins where a
    // large font needs more room. setFixedSize then stops the user from resizing.
    setFixedSize(designed.expandedTo(minimumSizeHint()));
    PlaceDialog(this, parentWidget());
    m_btnOK->setFocus();
}

void TAboutFrm::lblTitleDblClick()
{
    m_lblCompile->setVisible(!m_lblCompile->isVisible());
}

void TAboutFrm::lblDataClick()
{
    // Opens, in the desktop's file manager, the folder that DataFolderOf gives for the page list's
    // file name.
    QDesktopServices::openUrl(QUrl::fromLocalFile(DataFolderOf(PageListFileName())));
}

void TAboutFrm::linkClick(QLabel *link)
{
    // Dispatched on the label's object name. Both gift labels open the same page, and an unknown
    // name does nothing.
    const QString name = link->objectName();
    if (name == QLatin1String("lblWebsite"))
        OpenInBrowser(m_links.HomePage, m_prefs, this);
    else if (name == QLatin1String("lblFAQs"))
        ShowHelp(QStringLiteral("FAQs.htm"), this);
    else if (name == QLatin1String("lblEmail"))
        QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + m_links.Email));
    else if (name == QLatin1String("lblGifts") || name == QLatin1String("lblGifts2"))
        OpenInBrowser(m_links.GiftPage, m_prefs, this);
    else if (name == QLatin1String("lblData"))
        lblDataClick();
}

// The contents page, the same one the help window's Contents button opens.
QString TAboutFrm::KeyHelpTopic() const
{
    return QStringLiteral("Introduction.htm");
}

bool TAboutFrm::eventFilter(QObject *watched, QEvent *event)
{
    // Consumed, so that the title label does nothing more with the double click.
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_lblTitle) {
        lblTitleDblClick();
        return true;
    }
    // Links act when the left button is released. Only labels listed in m_linkLabels count, so the
    // captions and other labels fall through to the base filter.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (auto *link = qobject_cast<QLabel *>(watched); link && m_linkLabels.contains(link)) {
            linkClick(link);
            return true;
        }
    }
    // Every other event, keys included, goes on to TKeyDialog's filter.
    return TKeyDialog::eventFilter(watched, event);
}
