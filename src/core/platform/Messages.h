#pragma once

#include <QString>
#include <functional>

// Every message box of the program goes through ShowMessage. The window layer installs a
// handler that shows a real box; tests install one that records the text and answers;
// without a handler the message goes to standard error and the safe answer is taken.
enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

struct TMessage
{
    QString Text;
    QString Title;
    MsgIcon Icon = MsgIcon::None;
    MsgButtons Buttons = MsgButtons::Ok;
    bool TopMost = true;
};

using TMessageHandler = std::function<MsgResult(const TMessage &)>;

// Returns the previous handler.
TMessageHandler SetMessageHandler(TMessageHandler handler);

// An empty title means the main window's caption (MessageTitle()).
MsgResult ShowMessage(const QString &text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok,
                      const QString &title = {}, bool topMost = true);

// The caption that titles message boxes: the main window's caption once it has one.
void SetMessageTitle(const QString &title);
QString MessageTitle();
