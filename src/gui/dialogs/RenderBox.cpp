/*
 * Builds the panel that turns script rendering on for a page and picks what the engine waits for
 * before comparing: the page's load, a number of seconds after it, or a text appearing.
 * SetSettings fills the controls with m_filling raised, so that Edited reports only the user's own
 * changes; Settings reads the controls back and carries only the chosen wait's value.
 * updateEnabled runs after every fill and on each toggle; it greys the wait choices while
 * rendering is off and, without an engine, lets the option only be turned off.
 */
#include "dialogs/RenderBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

TRenderBox::TRenderBox(QWidget *parent)
    : QWidget(parent)
    , m_engine(TRenderer::EngineInstalled())
{
    setObjectName(QStringLiteral("RenderBox"));
    m_cbRender = new QCheckBox(QStringLiteral("&Run the page's scripts before comparing (for pages "
                                              "that build their content in the browser)"),
                               this);
    m_cbRender->setObjectName(QStringLiteral("cbRender"));
    m_lblNoEngine = new QLabel(QLatin1String(NoEngineText), this);
    m_lblNoEngine->setObjectName(QStringLiteral("lblNoEngine"));
    m_lblNoEngine->setWordWrap(true);

    m_lblWait = new QLabel(QStringLiteral("Wait until:"), this);
    m_lblWait->setObjectName(QStringLiteral("lblWait"));
    m_rbLoaded = new QRadioButton(QStringLiteral("the page has &loaded"), this);
    m_rbLoaded->setObjectName(QStringLiteral("rbLoaded"));
    m_rbSeconds = new QRadioButton(this);
    m_rbSeconds->setObjectName(QStringLiteral("rbSeconds"));
    m_seSeconds = new QSpinBox(this);
    m_seSeconds->setObjectName(QStringLiteral("seSeconds"));
    // The spin box starts at 5; SetSettings overwrites it only for a Seconds wait, so other waits
    // leave the last value in place.
    m_seSeconds->setRange(1, MaxRenderWaitSeconds);
    m_seSeconds->setValue(5);
    m_lblSeconds = new QLabel(QStringLiteral("seconds after loading"), this);
    m_lblSeconds->setObjectName(QStringLiteral("lblSeconds"));
    m_lblSeconds->setBuddy(m_seSeconds);
    m_rbText = new QRadioButton(QStringLiteral("this te&xt appears:"), this);
    m_rbText->setObjectName(QStringLiteral("rbText"));
    m_edWaitText = new QLineEdit(this);
    m_edWaitText->setObjectName(QStringLiteral("edWaitText"));
    auto *waits = new QButtonGroup(this);
    waits->addButton(m_rbLoaded);
    waits->addButton(m_rbSeconds);
    waits->addButton(m_rbText);
    m_rbLoaded->setChecked(true);

    // The wait's choices under the option, indented as its part.
    auto *waitPart = new QWidget(this);
    auto *wait = new QGridLayout(waitPart);
    // The left margin is the checkbox's indicator width plus 6 pixels, which places the wait
    // choices under the option's text rather than under its box.
    wait->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
    wait->addWidget(m_lblWait, 0, 0);
    wait->addWidget(m_rbLoaded, 0, 1);
    auto *seconds = new QHBoxLayout;
    seconds->setSpacing(2);
    seconds->addWidget(m_rbSeconds);
    seconds->addWidget(m_seSeconds);
    seconds->addWidget(m_lblSeconds);
    seconds->addStretch(1);
    wait->addLayout(seconds, 0, 2);
    wait->addWidget(m_rbText, 1, 1);
    wait->addWidget(m_edWaitText, 1, 2);
    wait->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cbRender);
    layout->addWidget(m_lblNoEngine);
    layout->addWidget(waitPart);
    // Without the engine there is nothing to wait for: the reason takes the wait's place, so
    // that the dialog keeps its height.
    m_lblNoEngine->setVisible(!m_engine);
    waitPart->setVisible(m_engine);

    connect(m_cbRender, &QCheckBox::toggled, this, &TRenderBox::updateEnabled);
    connect(m_rbSeconds, &QRadioButton::toggled, this, &TRenderBox::updateEnabled);
    connect(m_rbText, &QRadioButton::toggled, this, &TRenderBox::updateEnabled);
    // Choosing the value chooses its wait.
    connect(m_seSeconds, &QSpinBox::valueChanged, this, [this] { m_rbSeconds->setChecked(true); });
    // textEdited, unlike textChanged, does not fire on setText, so SetSettings filling the text
    // does not pick the Text wait by itself.
    connect(m_edWaitText, &QLineEdit::textEdited, this, [this] { m_rbText->setChecked(true); });
    // A change of wait toggles two buttons (one off, one on), and a spin box change also checks
    // rbSeconds, so one user action can raise Edited several times.
    const auto edited = [this] {
        if (!m_filling)
            Q_EMIT Edited();
    };
    connect(m_cbRender, &QCheckBox::toggled, this, edited);
    connect(waits, &QButtonGroup::buttonToggled, this, edited);
    connect(m_seSeconds, &QSpinBox::valueChanged, this, edited);
    connect(m_edWaitText, &QLineEdit::textChanged, this, edited);
    updateEnabled();
}

void TRenderBox::SetSettings(const TRenderSettings &settings)
{
    // Only Edited is held back; the toggled connections still run updateEnabled during the fill.
    m_filling = true;
    m_cbRender->setChecked(settings.Render);
    m_edWaitText->setText(settings.WaitText);
    // The value is set before the buttons because its valueChanged checks rbSeconds; for a Seconds
    // wait the switch below checks it anyway, and for the other waits the value is left untouched
    // so rbSeconds is never checked by mistake.
    if (settings.Wait == TRenderRequest::TWait::Seconds)
        m_seSeconds->setValue(settings.WaitSeconds);
    switch (settings.Wait) {
    case TRenderRequest::TWait::Loaded:
        m_rbLoaded->setChecked(true);
        break;
    case TRenderRequest::TWait::Seconds:
        m_rbSeconds->setChecked(true);
        break;
    case TRenderRequest::TWait::Text:
        m_rbText->setChecked(true);
        break;
    }
    m_filling = false;
    updateEnabled();
}

TRenderSettings TRenderBox::Settings() const
{
    // Fields for the unchosen waits keep the struct's defaults, so a text typed for a wait that
    // was not chosen is dropped; with none of the two checked, Wait also keeps its default.
    TRenderSettings settings;
    settings.Render = m_cbRender->isChecked();
    if (m_rbSeconds->isChecked()) {
        settings.Wait = TRenderRequest::TWait::Seconds;
        settings.WaitSeconds = m_seSeconds->value();
    } else if (m_rbText->isChecked()) {
        settings.Wait = TRenderRequest::TWait::Text;
        settings.WaitText = m_edWaitText->text();
    }
    return settings;
}

bool TRenderBox::NoWaitText() const
{
    // Only refused while rendering is on: with the option off an empty text is accepted; a text of
    // spaces is not empty and passes.
    return m_cbRender->isChecked() && m_rbText->isChecked() && m_edWaitText->text().isEmpty();
}

void TRenderBox::updateEnabled()
{
    // Without the engine a page that renders can still be turned back; none can be turned on.
    m_cbRender->setEnabled(m_engine || m_cbRender->isChecked());
    // Example without the engine: a page saved with rendering on shows the option checked and
    // enabled; once it is unticked, toggled reruns this and disables it, so it cannot be ticked
    // again.
    const bool on = m_cbRender->isChecked();
    for (QWidget *widget :
         std::initializer_list<QWidget *>{m_lblWait, m_rbLoaded, m_rbSeconds, m_seSeconds,
                                          m_lblSeconds, m_rbText, m_edWaitText})
        widget->setEnabled(on);
}
