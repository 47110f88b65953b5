/*
 * Shows the program's help pages, which are HTML resources under ":/help/", in one non-modal help
 * window. ShowHelp first checks that the topic exists. It builds the window on first use and then
 * loads the topic and brings the window to the front. The window deletes itself when closed and is
 * tracked by a QPointer, so the next call builds a fresh one. The window's buttons drive its
 * QTextBrowser's history, and its title follows each page's document title.
 */
#include "desktop/Help_frm.h"

#include "desktop/FitScreen.h"
#include "platform/Messages.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
// A QPointer turns null once the window deletes itself on close, so the next ShowHelp builds a new
// window instead of using a deleted one.
QPointer<THelpFrm> &instance()
{
    static QPointer<THelpFrm> window;
    return window;
}
} // namespace

QString HelpTopicPath(const QString &topic)
{
    return QStringLiteral(":/help/") + topic;
}

void ShowHelp(const QString &topic, QWidget *window)
{
    const QString path = HelpTopicPath(topic);
    // A missing resource gets an error message and no window; this is how an unknown topic name is
    // reported.
    if (!QFileInfo::exists(path)) {
        ShowMessage(QStringLiteral("Can't find the Tavrel help file:\n\n") + path, MsgIcon::Error);
        return;
    }
    THelpFrm *help = instance();
    if (!help) {
        // Owned by the asking window when there is one, so that it closes with it.
        help = new THelpFrm(window ? window->window() : nullptr);
        help->setAttribute(Qt::WA_DeleteOnClose);
        instance() = help;
    }
    help->ShowTopic(topic);
    // Only a hidden window is fitted: one already open keeps the place and size the user gave it.
    // The second call fits it again once the window system has framed it.
    if (!help->isVisible()) {
        FitToWorkArea(help);
        KeepFittedWhenFramed(help);
    }
    help->show();
    help->raise();
    help->activateWindow();
}

THelpFrm *THelpFrm::Instance()
{
    return instance();
}

THelpFrm::THelpFrm(QWidget *parent)
    : QDialog(parent)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(QStringLiteral("Tavrel Help"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setModal(false);
    m_browser->setSearchPaths({QStringLiteral(":/help")});
    m_browser->setOpenExternalLinks(true);

    auto *back = new QPushButton(QStringLiteral("&Back"), this);
    auto *forward = new QPushButton(QStringLiteral("&Forward"), this);
    auto *contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, this,
            [this] { ShowTopic(QStringLiteral("Introduction.htm")); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
    // Worked cases: a document title of "Tavrel Help - FAQ" is used as it is, "FAQ" becomes
    // "Tavrel Help - FAQ", and an empty title leaves "Tavrel Help".
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        // The topics' own titles already begin with the window's name.
        const QString name = QStringLiteral("Tavrel Help");
        const QString title = m_browser->documentTitle();
        if (title.isEmpty() || title.startsWith(name))
            setWindowTitle(title.isEmpty() ? name : title);
        else
            setWindowTitle(name + QStringLiteral(" - ") + title);
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addLayout(buttons);
    // The default is 640 by 520, shrunk where the work area of the screen leaves less room.
    resize(BoundedToWorkArea(this, QSize(640, 520)));
}

void THelpFrm::ShowTopic(const QString &topic)
{
    // ":/help/FAQs.htm" becomes "qrc:/help/FAQs.htm", the URL form under which QTextBrowser loads
    // a resource.
    m_browser->setSource(QUrl(QStringLiteral("qrc") + HelpTopicPath(topic)));
}

QString THelpFrm::CurrentTopic() const
{
    // Only the file name of the page shown, such as "FAQs.htm", so that it matches what ShowTopic
    // takes.
    return QFileInfo(m_browser->source().path()).fileName();
}
