// The settings store's file: parsed, written and parsed again, it holds the same values, and
// writing those gives the same bytes.

#include "FuzzSupport.h"

#include "platform/SettingsStore.h"

#include <algorithm>

namespace {
using Value = TSettingsKey::Value;

// The file form read the plain way, a line at a time, each decoded whole: what the store's
// faster scan must agree with.
bool Unescape(const QString &line, qsizetype &pos, bool isName, QString &out)
{
    while (pos < line.size()) {
        const QChar c = line.at(pos);
        if (isName && c == QLatin1Char('='))
            return true;
        if (c == QLatin1Char('\\')) {
            if (pos + 1 >= line.size())
                return false;
            const char16_t e = line.at(pos + 1).unicode();
            if (e == '\\' || e == '=')
                out += QChar(e);
            else if (e == 'n')
                out += QLatin1Char('\n');
            else if (e == 'r')
                out += QLatin1Char('\r');
            else
                return false;
            pos += 2;
            continue;
        }
        out += c;
        ++pos;
    }
    return !isName;
}

QList<Value> ReferenceParse(const QByteArray &data)
{
    QList<Value> values;
    for (const QByteArray &line : data.split('\n')) {
        if (line.size() < 3 || line.at(1) != ' ' || (line.at(0) != 'N' && line.at(0) != 'T'))
            continue;
        Value v;
        v.ValueKind = line.at(0) == 'N' ? TSettingsKey::Kind::Number : TSettingsKey::Kind::Text;
        const QString body = QString::fromUtf8(line.mid(2));
        qsizetype pos = 0;
        QString text;
        if (!Unescape(body, pos, true, v.Name) || !Unescape(body, ++pos, false, text))
            continue;
        if (v.ValueKind == TSettingsKey::Kind::Number) {
            bool ok = false;
            v.Number = text.toUInt(&ok, 10);
            if (!ok)
                continue;
        } else {
            v.Text = text;
        }
        // A later line of the same name wins, in the place of the first.
        const QString folded = v.Name.toCaseFolded();
        const auto same = std::find_if(values.begin(), values.end(), [&](const Value &w) {
            return w.Name.toCaseFolded() == folded;
        });
        if (same != values.end())
            *same = v;
        else
            values.append(v);
    }
    return values;
}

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
    FUZZ_CHECK(Same(values, ReferenceParse(bytes)));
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
