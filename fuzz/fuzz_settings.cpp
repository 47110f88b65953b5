// The settings store's file: parsed, written and parsed again, it holds the same values, and
// writing those gives the same bytes.

#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

namespace {
bool Same(const QList<TSettingsKey::Value> &a, const QList<TSettingsKey::Value> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].Name != b[i].Name || a[i].ValueKind != b[i].ValueKind || a[i].Number != b[i].Number
            || a[i].Text != b[i].Text)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<TSettingsKey::Value> values = TSettingsKey::Parse(bytes);
    // At most one value per line.
    FUZZ_CHECK(values.size() <= bytes.count('\n') + 1);
    const QByteArray written = TSettingsKey::Serialize(values);
    const QList<TSettingsKey::Value> again = TSettingsKey::Parse(written);
    FUZZ_CHECK(Same(values, again));
    FUZZ_CHECK(TSettingsKey::Serialize(again) == written);

    // The same through a key on disk: opened, read by name, committed.
    const QString fileName = Fuzz::WriteScratchFile(QStringLiteral("Tavrel.conf"), bytes);
    TSettingsKey key(fileName);
    FUZZ_CHECK(key.Open(false));
    FUZZ_CHECK(Same(key.Values(), values));
    for (const TSettingsKey::Value &value : values) {
        if (value.ValueKind == TSettingsKey::Kind::Number)
            FUZZ_CHECK(key.ReadNumber(value.Name) == value.Number);
        else
            FUZZ_CHECK(key.ReadText(value.Name) == value.Text);
    }
    return 0;
}
