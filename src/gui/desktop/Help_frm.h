#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;
class QWidget;

// The help topics are HTML pages compiled into the program (":/help/<topic>").
QString HelpTopicPath(const QString &topic);

// Shows a help topic in the help window, opened or reused; a missing topic is reported.
void ShowHelp(const QString &topic, QWidget *window);

// The one help window of the program: the topic pages with back, forward and contents.
class THelpFrm : public QDialog
{
    Q_OBJECT
public:
    explicit THelpFrm(QWidget *parent = nullptr);
    void ShowTopic(const QString &topic);
    QString CurrentTopic() const;

    // The open help window, if any.
    static THelpFrm *Instance();

private:
    QTextBrowser *m_browser;
};
