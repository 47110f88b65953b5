/*
 * Sends user messages to an installed handler, or to standard error when none is installed.
 * ReportMessage and any message shown inside a TDeferMessages scope are queued instead. They are
 * shown later from the event loop, one after another, and only while no box is open and no scope
 * is alive. queueShowReported keeps at most one such pass posted at a time.
 */
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QList>
#include <cstdio>

namespace {
TMessageHandler &handler()
{
    static TMessageHandler h;
    return h;
}
QString &title()
{
    static QString t = QStringLiteral("Tavrel");
    return t;
}

// The answer given when nobody is asked: Ok for an Ok box, No for Yes/No, Cancel otherwise.
MsgResult safeAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
        return MsgResult::Cancel;
    case MsgButtons::YesNo:
        return MsgResult::No;
    }
    return MsgResult::Cancel;
}

// Boxes open through ShowMessage, and TDeferMessages scopes alive.
int openBoxes = 0;
int deferring = 0;
// Messages waiting to be shown, oldest first.
QList<TMessage> &reported()
{
    static QList<TMessage> list;
    return list;
}
// True while a showReported pass is posted and has not run yet.
bool showQueued = false;

void toStandardError(const TMessage &message)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(message.Title), qPrintable(message.Text));
}

void showReported();

void queueShowReported()
{
    // With no application object nothing is posted, and the messages wait for a later call.
    if (showQueued || reported().isEmpty() || !QCoreApplication::instance())
        return;
    showQueued = true;
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // Cleared before the pass, so that a box closing inside it can post the next one.
                showQueued = false;
                showReported();
            },
            Qt::QueuedConnection);
}

void report(const TMessage &message)
{
    // With no handler a message is printed at once, even inside a deferring scope.
    if (!handler()) {
        toStandardError(message);
        return;
    }
    reported().append(message);
    queueShowReported();
}

void showReported()
{
    // The box that is open, or the work that reported, queues the rest when it is over.
    while (openBoxes == 0 && deferring == 0 && !reported().isEmpty()) {
        const TMessage message = reported().takeFirst();
        ShowMessage(message.Text, message.Icon, message.Buttons, message.Title, message.TopMost);
    }
}
} // namespace

// Returns the previous handler so that the caller can put it back.
TMessageHandler SetMessageHandler(TMessageHandler h)
{
    TMessageHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

MsgResult ShowMessage(const QString &text, MsgIcon icon, MsgButtons buttons,
                      const QString &boxTitle, bool topMost)
{
    const TMessage message{text, boxTitle.isEmpty() ? title() : boxTitle, icon, buttons, topMost};
    // A question asked while deferred is shown later as an Ok box, and the caller gets the
    // declining answer now.
    if (deferring > 0) {
        // Shown later, when nobody waits for an answer: a plain box.
        report(TMessage{message.Text, message.Title, icon, MsgButtons::Ok, topMost});
        return safeAnswer(buttons);
    }
    if (!handler()) {
        toStandardError(message);
        return safeAnswer(buttons);
    }
    // Counts nested boxes, so a pass that runs while a box is open shows nothing until the
    // outermost one closes.
    ++openBoxes;
    const MsgResult result = handler()(message);
    --openBoxes;
    if (openBoxes == 0)
        queueShowReported();
    return result;
}

MsgResult AskUser(const TMessage &message)
{
    return ShowMessage(message.Text, message.Icon, message.Buttons, message.Title, message.TopMost);
}

void ReportMessage(const QString &text, MsgIcon icon)
{
    report(TMessage{text, title(), icon, MsgButtons::Ok, true});
}

TDeferMessages::TDeferMessages()
{
    ++deferring;
}

// When the last scope ends, the waiting messages are posted.
TDeferMessages::~TDeferMessages()
{
    if (--deferring == 0)
        queueShowReported();
}

bool MessagesDeferred()
{
    return deferring > 0;
}

void SetMessageTitle(const QString &t)
{
    title() = t;
}

QString MessageTitle()
{
    return title();
}
