#pragma once

#include "platform/Messages.h"

#include <QList>
#include <QQueue>

// Records every message box and answers from a queue (default: the first button).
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

private:
    QList<TMessage> m_messages;
    QQueue<MsgResult> m_answers;
    TMessageHandler m_previous;
};
