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
        m_values = Parse(file.readAll());
        rebuildIndex();
    } else {
        if (!create)
            return false;
        if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath()))
            return false;
    }
    m_open = true;
    return true;
}

void TSettingsKey::rebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_values.size());
    for (qsizetype i = 0; i < m_values.size(); ++i)
        m_index.insert(m_values[i].Name.toCaseFolded(), i);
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
    return WriteOwnerOnlyFileAtomically(m_fileName, Serialize(m_values), error);
}

QByteArray TSettingsKey::Serialize(const QList<Value> &values)
{
    QString out = QStringLiteral("# Tavrel settings\n");
    for (const Value &v : values) {
        out += v.ValueKind == Kind::Number ? QLatin1String("N ") : QLatin1String("T ");
        out += escape(v.Name, true);
        out += QLatin1Char('=');
        out += v.ValueKind == Kind::Number ? QString::number(v.Number) : escape(v.Text, false);
        out += QLatin1Char('\n');
    }
    return out.toUtf8();
}

QList<TSettingsKey::Value> TSettingsKey::Parse(const QByteArray &data)
{
    QList<Value> values;
    QHash<QString, qsizetype> index; // folded name -> its place in `values`
    const QString text = QString::fromUtf8(data);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.size() < 3 || line.at(1) != QLatin1Char(' '))
            continue; // blank, comment or damaged
        Value v;
        const QChar kind = line.at(0);
        if (kind == QLatin1Char('N'))
            v.ValueKind = Kind::Number;
        else if (kind == QLatin1Char('T'))
            v.ValueKind = Kind::Text;
        else
            continue;
        qsizetype pos = 2;
        if (!unescape(line, pos, true, v.Name))
            continue;
        ++pos; // '='
        QString value;
        if (!unescape(line, pos, false, value))
            continue;
        if (v.ValueKind == Kind::Number) {
            bool ok = false;
            v.Number = value.toUInt(&ok);
            if (!ok)
                continue;
        } else {
            v.Text = value;
        }
        const QString folded = v.Name.toCaseFolded();
        if (const auto at = index.constFind(folded); at != index.cend()) {
            values[*at] = std::move(v);
        } else {
            index.insert(folded, values.size());
            values.append(std::move(v));
        }
    }
    return values;
}
