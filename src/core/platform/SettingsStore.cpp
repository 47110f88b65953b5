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

// One line of the file as a value; false when it is damaged.
bool decodeLine(QByteArrayView line, TSettingsKey::Value &v)
{
    using Kind = TSettingsKey::Kind;
    if (line.size() < 3 || line.at(1) != ' ')
        return false; // blank, comment or damaged
    const char kind = line.at(0);
    if (kind == 'N')
        v.ValueKind = Kind::Number;
    else if (kind == 'T')
        v.ValueKind = Kind::Text;
    else
        return false;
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
            return false;
        ++pos; // '='
        if (!unescape(text, pos, false, value))
            return false;
    }
    if (v.ValueKind == Kind::Number) {
        bool ok = false;
        v.Number = value.toUInt(&ok, 10);
        if (!ok)
            return false;
        v.Text.clear();
    } else {
        v.Text = std::move(value);
        v.Number = 0;
    }
    return true;
}

QByteArray foldedName(const QString &name)
{
    return name.toCaseFolded().toUtf8();
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

void appendLine(QByteArray &out, const TSettingsKey::Value &v)
{
    out += v.ValueKind == TSettingsKey::Kind::Number ? "N " : "T ";
    out += needsEscape(v.Name, true) ? escape(v.Name, true).toUtf8() : v.Name.toUtf8();
    out += '=';
    if (v.ValueKind == TSettingsKey::Kind::Number)
        out += QByteArray::number(v.Number);
    else
        out += needsEscape(v.Text, false) ? escape(v.Text, false).toUtf8() : v.Text.toUtf8();
    out += '\n';
}

const QByteArray Header = QByteArrayLiteral("# Tavrel settings\n");

// What this process last read or wrote of a store file: a store of many values is scanned
// once, not at each of the many short opens of a run. Reading and comparing the bytes costs
// little next to scanning them, and sees any change made by others.
struct TStoreCache
{
    QString FileName;
    QByteArray Data; // the file's bytes
    QList<TSettingsKey::Entry> Entries;
    QHash<QByteArray, qsizetype> Index;
    bool Damaged = false;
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
    m_changed = false;
    m_fromFile = false;
    m_data.clear();
    m_entries.clear();
    m_written.clear();
    m_index.clear();
    if (m_fileName.isEmpty())
        return false;
    QFile file(m_fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_data = file.readAll();
        TStoreCache &cache = storeCache();
        if (cache.FileName != m_fileName || cache.Data != m_data) {
            cache.FileName = m_fileName;
            cache.Data = m_data;
            cache.Damaged = scan(m_data, cache.Entries, cache.Index);
        }
        m_data = cache.Data; // shared, as are the entries and the index until written
        m_entries = cache.Entries;
        m_index = cache.Index;
        // A damaged line is dropped by the next commit, which therefore writes.
        m_changed = cache.Damaged;
        m_fromFile = true;
    } else {
        if (!create)
            return false;
        if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
            return false;
    }
    m_open = true;
    return true;
}

bool TSettingsKey::scan(const QByteArray &data, QList<Entry> &entries,
                        QHash<QByteArray, qsizetype> &index)
{
    entries.clear();
    index.clear();
    entries.reserve(data.count('\n') + 1);
    index.reserve(entries.capacity());
    bool damaged = false;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        const QByteArrayView line(data.constData() + start, end - start);
        const Entry entry{start, end - start};
        start = end + 1;
        if (line.isEmpty() || line.at(0) == '#')
            continue;
        // The common line, a plain name and a plain value, is only checked here; anything
        // else is decoded whole to see that it can be.
        QByteArray key;
        const QByteArrayView body =
                line.size() >= 3 && line.at(1) == ' ' ? line.sliced(2) : QByteArrayView();
        const qsizetype equals = body.indexOf('=');
        const char kind = line.at(0);
        if ((kind == 'N' || kind == 'T') && equals >= 0 && !body.contains('\\')
            && isAscii(body.first(equals))) {
            if (kind == 'N') {
                bool ok = false;
                [[maybe_unused]] const uint number = body.sliced(equals + 1).toUInt(&ok, 10);
                if (!ok) {
                    damaged = true;
                    continue;
                }
            }
            key = body.first(equals).toByteArray().toLower();
        } else {
            Value v;
            if (!decodeLine(line, v)) {
                damaged = true;
                continue;
            }
            key = foldedName(v.Name);
        }
        if (const auto at = index.constFind(key); at != index.cend()) {
            entries[*at] = entry; // a later line wins, in the place of the first
            damaged = true; // and the next commit drops the earlier one
        } else {
            index.insert(std::move(key), entries.size());
            entries.append(entry);
        }
    }
    return damaged;
}

TSettingsKey::Value TSettingsKey::decoded(const Entry &entry) const
{
    if (entry.Written >= 0)
        return m_written.at(entry.Written);
    Value v;
    decodeLine(QByteArrayView(m_data.constData() + entry.Offset, entry.Length), v);
    return v;
}

std::optional<TSettingsKey::Value> TSettingsKey::value(const QString &name) const
{
    const auto at = m_index.constFind(foldedName(name));
    if (at == m_index.cend())
        return std::nullopt;
    return decoded(m_entries.at(*at));
}

QList<TSettingsKey::Value> TSettingsKey::Values() const
{
    QList<Value> values;
    values.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        values.append(decoded(entry));
    return values;
}

std::optional<quint32> TSettingsKey::ReadNumber(const QString &name) const
{
    const std::optional<Value> v = value(name);
    if (!v || v->ValueKind != Kind::Number)
        return std::nullopt;
    return v->Number;
}

std::optional<QString> TSettingsKey::ReadText(const QString &name) const
{
    const std::optional<Value> v = value(name);
    if (!v || v->ValueKind != Kind::Text)
        return std::nullopt;
    return v->Text;
}

void TSettingsKey::write(Value v)
{
    QByteArray key = foldedName(v.Name);
    const auto at = m_index.constFind(key);
    if (at == m_index.cend()) {
        m_index.insert(std::move(key), m_entries.size());
        m_entries.append(Entry{0, 0, m_written.size()});
        m_written.append(std::move(v));
        m_changed = true;
        return;
    }
    Entry &entry = m_entries[*at];
    const Value old = decoded(entry);
    if (old.ValueKind == v.ValueKind && old.Number == v.Number && old.Text == v.Text)
        return;
    v.Name = old.Name; // a value keeps the spelling it was created with
    if (entry.Written >= 0) {
        m_written[entry.Written] = std::move(v);
    } else {
        entry.Written = m_written.size();
        m_written.append(std::move(v));
    }
    m_changed = true;
}

void TSettingsKey::WriteNumber(const QString &name, quint32 value)
{
    write(Value{name, Kind::Number, value, {}});
}

void TSettingsKey::WriteText(const QString &name, const QString &value)
{
    write(Value{name, Kind::Text, 0, value});
}

bool TSettingsKey::Commit(QString *error)
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("The settings are not open");
        return false;
    }
    if (m_fromFile && !m_changed)
        return true;
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(m_fileName);
        return false;
    }
    // Lines read from the file are copied as they stand; each entry learns its new place.
    QByteArray data = Header;
    data.reserve(m_data.size() + m_written.size() * 32 + Header.size());
    QList<Entry> entries;
    entries.reserve(m_entries.size());
    for (const Entry &entry : m_entries) {
        const qsizetype offset = data.size();
        if (entry.Written >= 0) {
            appendLine(data, m_written.at(entry.Written));
        } else {
            data.append(m_data.constData() + entry.Offset, entry.Length);
            data += '\n';
        }
        entries.append(Entry{offset, data.size() - offset - 1});
    }
    // It holds the protected proxy password and the user's addresses.
    if (!WriteOwnerOnlyFileAtomically(m_fileName, data, error))
        return false;
    m_data = data;
    m_entries = entries;
    m_written.clear();
    m_changed = false;
    m_fromFile = true;
    storeCache() = {m_fileName, m_data, m_entries, m_index, false};
    return true;
}

bool TSettingsKey::OverwriteNumber(const QString &name, quint32 value)
{
    if (!m_open || !m_fromFile)
        return false;
    const auto at = m_index.constFind(foldedName(name));
    if (at == m_index.cend())
        return false;
    const Entry &entry = m_entries.at(*at);
    // A value written since the key was read keeps the place of its line in the file.
    const QByteArray line = m_data.mid(entry.Offset, entry.Length);
    const qsizetype equals = line.indexOf('=');
    if (entry.Length == 0 || !line.startsWith("N ") || equals < 0)
        return false;
    const QByteArray digits = QByteArray::number(value);
    if (line.size() - equals - 1 != digits.size())
        return false;
    const qint64 offset = entry.Offset + equals + 1;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    // Only over the file as it was read: another writer may have replaced it since.
    if (file.size() != m_data.size() || !file.seek(entry.Offset) || file.read(entry.Length) != line
        || !file.seek(offset))
        return false;
    return file.write(digits) == digits.size();
}

QByteArray TSettingsKey::Serialize(const QList<Value> &values)
{
    QByteArray out = Header;
    out.reserve(out.size() + values.size() * 32);
    for (const Value &v : values)
        appendLine(out, v);
    return out;
}

QList<TSettingsKey::Value> TSettingsKey::Parse(const QByteArray &data)
{
    TSettingsKey key;
    key.m_data = data;
    scan(data, key.m_entries, key.m_index);
    return key.Values();
}
