#include "support/MessageHook.h"

#include <QStringList>

TMessageHook::TMessageHook()
{
    m_previous = SetMessageHandler([this](const TMessage &message) {
        m_messages.append(message);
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
