#pragma once

#include "common/AboutInfo.h"

#include "dialogs/KeyDialog.h"

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TPrefs;

// The about box: the program's name and version, its links, and the link that opens the
// folder holding the user's data. A link row whose address is empty is not shown.
class TAboutFrm : public TKeyDialog
{
    Q_OBJECT
public:
    explicit TAboutFrm(TPrefs &prefs, QWidget *parent = nullptr,
                       const TAboutLinks &links = BuiltAboutLinks());

    // Designed client size at 96 dots per inch.
    static constexpr int DesignedWidth = 350;
    static constexpr int DesignedHeight = 250;

    QLabel *lblTitle() const { return m_lblTitle; }
    QLabel *lblCompile() const { return m_lblCompile; }
    QPushButton *btnOK() const { return m_btnOK; }
    // A link label by its name ("lblWebsite", "lblFAQs", "lblEmail", "lblGifts", "lblGifts2",
    // "lblData").
    QLabel *Link(const QString &name) const;

    int exec() override;

    void lblTitleDblClick();
    void lblDataClick();

protected:
    void showEvent(QShowEvent *event) override; // FormShow
    bool eventFilter(QObject *watched, QEvent *event) override;
    QString KeyHelpTopic() const override;

private:
    QFrame *buildBand();
    QGridLayout *buildLinkRows();
    QVBoxLayout *buildBody(QGridLayout *rows);
    void linkClick(QLabel *link);

    TPrefs &m_prefs;
    TAboutLinks m_links;
    QLabel *m_lblTitle;
    QLabel *m_lblCompile;
    QPushButton *m_btnOK;
    QList<QLabel *> m_linkLabels;
    bool m_placed = false;
};
