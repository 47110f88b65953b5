// The address checks on what the user typed or pasted. Input: one byte of answers (bit 0:
// answered without asking; bits 1-2 and 3-4: the answers to the first two questions), then
// the address.

#include "FuzzSupport.h"

#include "check/AddressRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 control = data[0];
    const QString address =
            QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const bool autoValidate = control & 1;
    int asked = 0;
    SetMessageHandler([&](const TMessage &message) {
        if (message.Buttons != MsgButtons::YesNoCancel)
            return MsgResult::Ok;
        const int answer = (control >> (1 + 2 * qMin(asked++, 1))) & 3;
        return answer == 0 ? MsgResult::Yes : answer == 1 ? MsgResult::No : MsgResult::Cancel;
    });

    const std::optional<QString> url = ValidateURL(address, autoValidate, AskUser);
    FUZZ_CHECK(asked <= 2);
    if (autoValidate)
        FUZZ_CHECK(asked == 0);
    if (!url)
        return 0;
    // The address as typed, perhaps with the scheme added and the bookmark cut off.
    FUZZ_CHECK(address.startsWith(*url) || (QStringLiteral("http://") + address).startsWith(*url));
    if (autoValidate) {
        FUZZ_CHECK(StartsWithWebScheme(*url));
        FUZZ_CHECK(!url->contains(QLatin1Char('#')));
    }
    if (StartsWithWebScheme(*url))
        FUZZ_CHECK(StartsWithWebScheme(ValidateURL(*url, true, AskUser).value_or(QString())));
    return 0;
}
