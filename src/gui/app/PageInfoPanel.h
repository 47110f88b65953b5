#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class TWebPage;

// The information panel under the page list: the selected page's description, address,
// status, interval and next check, or how many pages are selected.
class TPageInfoPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TPageInfoPanel(QWidget *parent = nullptr);

    // Shows one page, or how many are selected when it is not exactly one.
    void ShowPages(const QList<TWebPage *> &pages);
    // Only the time left until the page's next check.
    void ShowCheckDue(const TWebPage &page);

Q_SIGNALS:
    // The address was clicked.
    void AddressClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_lblPageInfoDescription = nullptr;
    QLabel *m_lblPageInfoURLTxt = nullptr;
    QLabel *m_lblPageInfoURL = nullptr;
    QLabel *m_lblPageInfoStatus = nullptr;
    QLabel *m_lblPageInfoInterval = nullptr;
    QLabel *m_lblPageInfoNextCheck = nullptr;
};
