#include "platform/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

// File form: a comment line, then one value per line:
//   N <name>=<decimal number>
//   T <name>=<text>
// with backslash, line breaks and (in names) '=' escaped as \\, \n, \r and \=.

namespace {

bool needsEscape(const QString &text, bool isName)
{
    for (QChar c : text)
        if (c == QLatin1Char('\\') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
            || (isName && c == QLatin1Char('=')))
            return true;
    return false;
}

QString escape(const QString &text, bool isName)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (isName && c == QLatin1Char('='))
            out += QLatin1String("\\=");
        else
            out += c;
    }
    return out;
}

// Unescapes from `pos` up to an unescaped '=' (names) or the end; false on a bad escape.
bool unescape(const QString &line, qsizetype &pos, bool isName, QString &out)
{
    while (pos < line.size()) {
        const QChar c = line.at(pos);
        if (isName && c == QLatin1Char('='))
            return true;
        if (c == QLatin1Char('\\')) {
            if (pos + 1 >= line.size())
                return false;
            const QChar e = line.at(pos + 1);
            if (e == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            else if (e == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (e == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (e == QLatin1Char('='))
                out += QLatin1Char('=');
            else
                return false;
            pos += 2;
            continue;
        }
        out += c;
        ++pos;
    }
    return !isName; // a name must end at '='
}

} // namespace

TSettingsKey::TSettingsKey(QString fileName)
    : m_fileName(fileName.isEmpty() ? Paths::SettingsFileName() : std::move(fileName))
{ }

bool TSettingsKey::Exists(const QString &fileName)
{
    const QString name = fileName.isEmpty() ? Paths::SettingsFileName() : fileName;
    return !name.isEmpty() && QFileInfo(name).isFile();
}

bool TSettingsKey::Remove(const QString &fileName)
{
    const QString name = fileName.isEmpty() ? Paths::SettingsFileName() : fileName;
    if (name.isEmpty() || !QFileInfo::exists(name))
        return true;
    if (!QFile::remove(name))
        return false;
    QDir().rmdir(QFileInfo(name).absolutePath()); // only when empty
    return true;
}

namespace {
// What this process last read or wrote of a store file: a store of many values is parsed once,
// not at each of the many short opens of a run. Reading and comparing the bytes costs little
// next to parsing them, and sees any change made by others.
struct TStoreCache
{
    QString FileName;
    QByteArray Data; // the file's bytes
    QList<TSettingsKey::Value> Values;
    QHash<QString, qsizetype> Index;
};
TStoreCache &storeCache()
{
    static TStoreCache cache;
    return cache;
}
} // namespace

bool TSettingsKey::Open(bool create)
{
    m_open = false;
    m_values.clear();
    m_index.clear();
    if (m_fileName.isEmpty())
        return false;
    QFile file(m_fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray data = file.readAll();
        TStoreCache &cache = storeCache();
        if (cache.FileName == m_fileName && cache.Data == data) {
            m_values = cache.Values; // shared until written
            m_index = cache.Index;
        } else {
            parseInto(data, m_values, m_index);
            cache = {m_fileName, data, m_values, m_index};
        }
    } else {
        if (!create)
            return false;
        if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
            return false;
    }
    m_open = true;
    return true;
}

const TSettingsKey::Value *TSettingsKey::find(const QString &name) const
{
    const auto at = m_index.constFind(name.toCaseFolded());
    return at == m_index.cend() ? nullptr : &m_values[*at];
}

TSettingsKey::Value &TSettingsKey::slot(const QString &name)
{
    const QString folded = name.toCaseFolded();
    const auto at = m_index.constFind(folded);
    if (at != m_index.cend())
        return m_values[*at];
    m_index.insert(folded, m_values.size());
    m_values.append(Value{name});
    return m_values.last();
}

std::optional<quint32> TSettingsKey::ReadNumber(const QString &name) const
{
    const Value *v = find(name);
    if (!v || v->ValueKind != Kind::Number)
        return std::nullopt;
    return v->Number;
}

std::optional<QString> TSettingsKey::ReadText(const QString &name) const
{
    const Value *v = find(name);
    if (!v || v->ValueKind != Kind::Text)
        return std::nullopt;
    return v->Text;
}

void TSettingsKey::WriteNumber(const QString &name, quint32 value)
{
    Value &v = slot(name);
    v.ValueKind = Kind::Number;
    v.Number = value;
    v.Text.clear();
}

void TSettingsKey::WriteText(const QString &name, const QString &value)
{
    Value &v = slot(name);
    v.ValueKind = Kind::Text;
    v.Text = value;
    v.Number = 0;
}

bool TSettingsKey::Commit(QString *error)
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("The settings are not open");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(m_fileName);
        return false;
    }
    // It holds the protected proxy password and the user's addresses.
    const QByteArray data = Serialize(m_values);
    if (!WriteOwnerOnlyFileAtomically(m_fileName, data, error))
        return false;
    storeCache() = {m_fileName, data, m_values, m_index};
    return true;
}

QByteArray TSettingsKey::Serialize(const QList<Value> &values)
{
    QByteArray out = "# Tavrel settings\n";
    out.reserve(out.size() + values.size() * 32);
    for (const Value &v : values) {
        out += v.ValueKind == Kind::Number ? "N " : "T ";
        out += needsEscape(v.Name, true) ? escape(v.Name, true).toUtf8() : v.Name.toUtf8();
        out += '=';
        if (v.ValueKind == Kind::Number)
            out += QByteArray::number(v.Number);
        else
            out += needsEscape(v.Text, false) ? escape(v.Text, false).toUtf8() : v.Text.toUtf8();
        out += '\n';
    }
    return out;
}

QList<TSettingsKey::Value> TSettingsKey::Parse(const QByteArray &data)
{
    QList<Value> values;
    QHash<QString, qsizetype> index;
    parseInto(data, values, index);
    return values;
}

void TSettingsKey::parseInto(const QByteArray &data, QList<Value> &values,
                             QHash<QString, qsizetype> &index)
{
    values.clear();
    index.clear();
    values.reserve(data.count('\n'));
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QByteArrayView line(data.constData() + start, end - start);
        start = end + 1;
        if (line.size() < 3 || line.at(1) != ' ')
            continue; // blank, comment or damaged
        Value v;
        const char kind = line.at(0);
        if (kind == 'N')
            v.ValueKind = Kind::Number;
        else if (kind == 'T')
            v.ValueKind = Kind::Text;
        else
            continue;
        const QByteArrayView body = line.sliced(2);
        const qsizetype equals = body.indexOf('=');
        QString value;
        if (equals >= 0 && !body.contains('\\')) {
            // Nothing escaped: the common case, without a character-by-character pass.
            v.Name = QString::fromUtf8(body.first(equals));
            value = QString::fromUtf8(body.sliced(equals + 1));
        } else {
            const QString text = QString::fromUtf8(body);
            qsizetype pos = 0;
            if (!unescape(text, pos, true, v.Name))
                continue;
            ++pos; // '='
            if (!unescape(text, pos, false, value))
                continue;
        }
        if (v.ValueKind == Kind::Number) {
            bool ok = false;
            v.Number = value.toUInt(&ok, 10);
            if (!ok)
                continue;
        } else {
            v.Text = std::move(value);
        }
        const QString folded = v.Name.toCaseFolded();
        if (const auto at = index.constFind(folded); at != index.cend()) {
            values[*at] = std::move(v);
        } else {
            index.insert(folded, values.size());
            values.append(std::move(v));
        }
    }
}
