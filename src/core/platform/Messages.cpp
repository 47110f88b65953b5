#include "platform/Messages.h"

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
} // namespace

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
    if (handler())
        return handler()(message);
    std::fprintf(stderr, "%s: %s\n", qPrintable(message.Title), qPrintable(message.Text));
    return safeAnswer(buttons);
}

void SetMessageTitle(const QString &t)
{
    title() = t;
}

QString MessageTitle()
{
    return title();
}
