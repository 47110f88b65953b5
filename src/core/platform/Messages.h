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

// An empty title means the main window's caption (MessageTitle()). Inside a TDeferMessages
// scope the message is reported (ReportMessage) and the safe answer taken.
MsgResult ShowMessage(const QString &text, MsgIcon icon, MsgButtons buttons = MsgButtons::Ok,
                      const QString &title = {}, bool topMost = true);

// The core does not ask: it hands a question (or a failure) to whoever drives it through a
// TAsk, which returns the answer. The window's shows a box (AskUser); a test answers itself.
using TAsk = std::function<MsgResult(const TMessage &)>;
// ShowMessage for a message made elsewhere (an empty title as above).
MsgResult AskUser(const TMessage &message);

// A failure that a check, a tick or a save reports. It is never shown from inside them: with a
// handler installed it is shown from a queued call once the work has returned and no other box
// is open, one box at a time, in the order reported; without a handler it goes to standard
// error at once.
void ReportMessage(const QString &text, MsgIcon icon);

// While one lives, ShowMessage shows no box: the paths of a check, a tick or an automatic save
// run inside one, so that no box (and no event loop of one) opens in them.
class TDeferMessages
{
public:
    TDeferMessages();
    ~TDeferMessages();
    TDeferMessages(const TDeferMessages &) = delete;
    TDeferMessages &operator=(const TDeferMessages &) = delete;
};
// True inside a TDeferMessages scope: a question cannot be asked, only a failure reported.
bool MessagesDeferred();

// The caption that titles message boxes: the main window's caption once it has one.
void SetMessageTitle(const QString &title);
QString MessageTitle();
