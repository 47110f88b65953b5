/*
 * Keeps an INI file as a list of lines, each with its raw bytes, its own ending and what makeLine
 * parsed from it, so that Contents gives back untouched lines exactly. Load fills the list. The
 * readers walk it through findSection, sectionEnd and findEntry. The writers replace or insert
 * lines in place, and Save hands Contents to WriteFileAtomically. Where a section or a name
 * appears twice, only the first one is read or changed.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{ }

// Raw is kept as given; only the parsed Name and Value are trimmed. Only ';' marks a comment, and
// a line that starts with '[' is never an entry. Example: "a = b=c" is entry a with value "b=c",
// because only the first '=' splits.
TIniFile::Line TIniFile::makeLine(QByteArray raw, QByteArray ending)
{
    Line line{std::move(raw), std::move(ending)};
    const QString text = QString::fromUtf8(line.Raw).trimmed();
    if (text.startsWith(QLatin1Char(';')))
        return line; // comment
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // "[x" without ']' stays Other; "[]" is a section with an empty name.
        if (close > 0) {
            line.Kind = LineKind::Section;
            line.Name = text.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // An '=' at the start, or a name made only of blanks, leaves the line Other: " =v" trims to
    // "=v", where equals is 0.
    if (equals > 0) {
        line.Name = text.left(equals).trimmed();
        if (!line.Name.isEmpty()) {
            line.Kind = LineKind::Entry;
            line.Value = text.mid(equals + 1).trimmed();
        }
    }
    return line;
}

bool TIniFile::Load()
{
    m_lines.clear();
    m_newLine = "\n";
    if (!QFileInfo::exists(m_fileName))
        return true;
    QByteArray data;
    if (ReadRegularFile(m_fileName, data) != TOpenResult::Opened)
        return false;

    m_lines.reserve(data.count('\n') + 1);
    bool endingSeen = false;
    qsizetype start = 0;
    // Splits on '\n' only, and a '\r' before it goes into the ending. A final '\n' adds no empty
    // line, because the loop stops at the end of the data. Example: "a\r\nb" gives "a" with ending
    // "\r\n" and "b" with no ending, and m_newLine becomes "\r\n".
    while (start < data.size()) {
        const qsizetype newLine = data.indexOf('\n', start);
        if (newLine < 0) {
            m_lines.append(makeLine(data.mid(start), {}));
            break;
        }
        QByteArray raw = data.mid(start, newLine - start);
        QByteArray ending = "\n";
        if (raw.endsWith('\r')) {
            raw.chop(1);
            ending = "\r\n";
        }
        if (!endingSeen) {
            m_newLine = ending; // lines we add follow the file's own style
            endingSeen = true;
        }
        m_lines.append(makeLine(std::move(raw), std::move(ending)));
        start = newLine + 1;
    }
    return true;
}

qsizetype TIniFile::findSection(const QString &section) const
{
    // The first header with the name wins, so entries under a later header of the same name are
    // never read or written.
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].Kind == LineKind::Section
            && m_lines[i].Name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype TIniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].Kind != LineKind::Section)
        ++i;
    return i;
}

qsizetype TIniFile::findEntry(const QString &section, const QString &name) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return -1;
    // Entry names are stored trimmed, so the key is trimmed too; the first match inside the first
    // matching section is returned.
    const QString key = name.trimmed();
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (m_lines[i].Kind == LineKind::Entry
            && m_lines[i].Name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList names;
    const qsizetype header = findSection(section);
    if (header < 0)
        return names;
    const qsizetype end = sectionEnd(header);
    // Keeps the spelling of each name's first occurrence; contains compares without case here.
    for (qsizetype i = header + 1; i < end; ++i)
        if (m_lines[i].Kind == LineKind::Entry
            && !names.contains(m_lines[i].Name, Qt::CaseInsensitive))
            names.append(m_lines[i].Name);
    return names;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString &section) const
{
    QList<QPair<QString, QString>> values;
    const qsizetype header = findSection(section);
    if (header < 0)
        return values;
    // Case-folded names give one set lookup per entry, and keeping the first of each name matches
    // findEntry.
    QSet<QString> seen;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line &line = m_lines[i];
        if (line.Kind != LineKind::Entry)
            continue;
        const QString folded = line.Name.toCaseFolded();
        if (seen.contains(folded))
            continue; // the first entry of a name is the one that counts
        seen.insert(folded);
        values.append({line.Name, line.Value});
    }
    return values;
}

QString TIniFile::ReadString(const QString &section, const QString &name,
                             const QString &defaultValue) const
{
    const qsizetype i = findEntry(section, name);
    return i < 0 ? defaultValue : m_lines[i].Value;
}

int TIniFile::ReadInteger(const QString &section, const QString &name, int defaultValue) const
{
    const qsizetype i = findEntry(section, name);
    if (i < 0)
        return defaultValue;
    bool ok = false;
    // "12abc", an empty value or a number outside the int range makes toInt fail, and the default
    // is returned.
    const int value = m_lines[i].Value.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

// Each inserted line ends with m_newLine. Example: with "a=1" and no ending, inserting "b=2" after
// it saves as "a=1\nb=2\n".
void TIniFile::insertLine(qsizetype at, const QString &text)
{
    if (at > 0 && m_lines[at - 1].Ending.isEmpty())
        m_lines[at - 1].Ending = m_newLine; // an unterminated last line
    m_lines.insert(at, makeLine(text.toUtf8(), m_newLine));
}

void TIniFile::WriteString(const QString &section, const QString &name, const QString &value)
{
    // The value goes into Raw untrimmed, but makeLine trims it, so ReadString later returns it
    // without surrounding blanks.
    const QString entry = name.trimmed() + QLatin1Char('=') + value;
    const qsizetype existing = findEntry(section, name);
    if (existing >= 0) {
        // The replaced line keeps its own ending.
        const QByteArray ending = m_lines[existing].Ending;
        m_lines[existing] = makeLine(entry.toUtf8(), ending);
        return;
    }
    qsizetype header = findSection(section);
    if (header < 0) {
        // A new section goes to the end of the file, with a blank line before it unless the last
        // line is already blank.
        if (!m_lines.isEmpty() && !m_lines.last().Raw.trimmed().isEmpty())
            insertLine(m_lines.size(), QString()); // a blank line between sections
        insertLine(m_lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        header = m_lines.size() - 1;
    }
    // After the section's last entry, so that blank lines and comments that lead into the
    // next section stay with it.
    qsizetype at = header + 1;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (m_lines[i].Kind == LineKind::Entry)
            at = i + 1;
    insertLine(at, entry);
}

void TIniFile::WriteStrings(const QString &section, const QList<QPair<QString, QString>> &values)
{
    if (values.isEmpty())
        return;
    // The recursive call finds the section just made and takes the one-pass path below.
    if (findSection(section) < 0) {
        // WriteString makes the section with the first value.
        WriteString(section, values.first().first, values.first().second);
        WriteStrings(section, values.mid(1));
        return;
    }
    const qsizetype header = findSection(section);
    const qsizetype end = sectionEnd(header);
    // The first entry of each name (walking back, the first one is inserted last), and the
    // place after the section's last entry, where new entries go.
    QHash<QString, qsizetype> existing;
    qsizetype at = header + 1;
    for (qsizetype i = end - 1; i > header; --i) {
        if (m_lines[i].Kind != LineKind::Entry)
            continue;
        existing.insert(m_lines[i].Name.toCaseFolded(), i);
        at = qMax(at, i + 1);
    }

    QList<Line> added;
    QHash<QString, qsizetype> addedAt;
    // Existing names are changed in place. A new name repeated in `values` overwrites its earlier
    // added line, so it keeps the first position and the last value, as repeated WriteString calls
    // would.
    for (const auto &[name, value] : values) {
        const QString key = name.trimmed().toCaseFolded();
        const QByteArray entry = (name.trimmed() + QLatin1Char('=') + value).toUtf8();
        if (const auto found = existing.constFind(key); found != existing.cend()) {
            const QByteArray ending = m_lines[*found].Ending;
            m_lines[*found] = makeLine(entry, ending);
        } else if (const auto again = addedAt.constFind(key); again != addedAt.cend()) {
            added[*again] = makeLine(entry, m_newLine);
        } else {
            addedAt.insert(key, added.size());
            added.append(makeLine(entry, m_newLine));
        }
    }
    if (added.isEmpty())
        return;
    if (at > 0 && m_lines[at - 1].Ending.isEmpty())
        m_lines[at - 1].Ending = m_newLine; // an unterminated last line
    // Every index in `existing` lies before `at`, so doing the replacements first and inserting
    // the new lines as one block shifts nothing that was looked up.
    m_lines.insert(at, added.size(), Line{});
    std::move(added.begin(), added.end(), m_lines.begin() + at);
}

void TIniFile::WriteInteger(const QString &section, const QString &name, int value)
{
    WriteString(section, name, QString::number(value));
}

QByteArray TIniFile::Contents() const
{
    QByteArray data;
    for (const Line &line : m_lines)
        data += line.Raw + line.Ending;
    return data;
}

bool TIniFile::Save(QString *error) const
{
    return WriteFileAtomically(m_fileName, Contents(), error);
}
