/*
 * Replaces the program's message handler for the hook's lifetime. Each box is recorded, answered
 * from the queue or else with Ok or Yes, and held open in a nested event loop. The destructor puts
 * the previous handler back.
 */
#include "support/MessageHook.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

TMessageHook::TMessageHook()
{
    m_previous = SetMessageHandler([this](const TMessage &message) {
        m_messages.append(message);
        const MsgResult answer = [this, &message] {
            if (!m_answers.isEmpty())
                return m_answers.dequeue();
            switch (message.Buttons) {
            case MsgButtons::Ok:
            case MsgButtons::OkCancel:
                return MsgResult::Ok;
            case MsgButtons::YesNo:
            case MsgButtons::YesNoCancel:
                return MsgResult::Yes;
            }
            return MsgResult::Ok;
        }();
        ++m_open;
        m_mostOpen = qMax(m_mostOpen, m_open);
        // What is already waiting runs while the box is open, then the "user" answers.
        QEventLoop loop;
        // Posted with a zero timeout, this runs after events already pending, then queues the quit
        // behind whatever OnOpen posts, so those also run before the answer returns.
        QTimer::singleShot(0, &loop, [this, &loop, message] {
            if (OnOpen)
                OnOpen(message);
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
        loop.exec();
        --m_open;
        return answer;
    });
}

TMessageHook::~TMessageHook()
{
    SetMessageHandler(std::move(m_previous));
}

QStringList TMessageHook::Texts() const
{
    QStringList texts;
    for (const TMessage &m : m_messages)
        texts << m.Text;
    return texts;
}
