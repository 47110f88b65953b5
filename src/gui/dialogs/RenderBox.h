#pragma once

#include "check/RenderedCheck.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// "Run the page's scripts before comparing", and what the engine waits for before the page is
// compared: a part of the add/modify dialog. Without the engine the option says so beside it
// and can only be turned off.
class TRenderBox : public QWidget
{
    Q_OBJECT
public:
    explicit TRenderBox(QWidget *parent = nullptr);

    void SetSettings(const TRenderSettings &settings);
    TRenderSettings Settings() const;
    // A wait for a text without the text: the dialog refuses it.
    bool NoWaitText() const;

    QCheckBox *cbRender() const { return m_cbRender; }
    QRadioButton *rbLoaded() const { return m_rbLoaded; }
    QRadioButton *rbSeconds() const { return m_rbSeconds; }
    QSpinBox *seSeconds() const { return m_seSeconds; }
    QRadioButton *rbText() const { return m_rbText; }
    QLineEdit *edWaitText() const { return m_edWaitText; }
    QLabel *lblNoEngine() const { return m_lblNoEngine; }

Q_SIGNALS:
    // The user changed the option or its wait: a test download of before is not what the page
    // would get now.
    void Edited();

private:
    void updateEnabled();

    bool m_engine = false;
    QCheckBox *m_cbRender;
    QLabel *m_lblWait;
    QRadioButton *m_rbLoaded;
    QRadioButton *m_rbSeconds;
    QSpinBox *m_seSeconds;
    QLabel *m_lblSeconds;
    QRadioButton *m_rbText;
    QLineEdit *m_edWaitText;
    QLabel *m_lblNoEngine;
    bool m_filling = false;
};

// The message for a wait for a text without the text.
inline constexpr char NoWaitTextText[] = "Please enter the text to wait for.";
