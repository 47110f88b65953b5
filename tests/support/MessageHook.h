#pragma once

#include "platform/Messages.h"

#include <QList>
#include <QQueue>
#include <functional>

// Records every message box and answers from a queue (default: the first button). While a
// box is "open" it runs an event loop, as a real box does, so that queued calls, timers and
// signals that arrive meanwhile run inside it; OnOpen runs first inside that loop.
class TMessageHook
{
public:
    TMessageHook();
    ~TMessageHook();
    TMessageHook(const TMessageHook &) = delete;
    TMessageHook &operator=(const TMessageHook &) = delete;

    void Answer(MsgResult result) { m_answers.enqueue(result); }
    const QList<TMessage> &Messages() const { return m_messages; }
    QStringList Texts() const;
    void Clear()
    {
        m_messages.clear();
        m_answers.clear();
    }
    // Runs while each box is open, inside its event loop.
    std::function<void(const TMessage &)> OnOpen;
    // The most boxes that were open at once (more than 1: a box opened inside another).
    int MostOpen() const { return m_mostOpen; }

private:
    QList<TMessage> m_messages;
    QQueue<MsgResult> m_answers;
    TMessageHandler m_previous;
    int m_open = 0;
    int m_mostOpen = 0;
};
