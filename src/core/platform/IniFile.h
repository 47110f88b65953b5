#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A plain INI file: "[Section]" lines open sections, "name=value" lines are entries. No
// escaping; names and values are trimmed of surrounding blanks; section and entry names
// compare case-insensitively. Everything the program does not change (other sections,
// comments, blank lines, lines it cannot read) is written back byte for byte.
class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    // Reads the file. A missing file reads as an empty one; false when the file exists but
    // cannot be read (nothing is held then).
    bool Load();

    QString FileName() const { return m_fileName; }

    // The entry names of a section, in file order (each name once).
    QStringList ReadSection(const QString &section) const;
    // The entries of a section in file order, each name once with the value that ReadString
    // gives it; one pass over the file.
    QList<QPair<QString, QString>> ReadSectionValues(const QString &section) const;
    QString ReadString(const QString &section, const QString &name,
                       const QString &defaultValue) const;
    // A value that is not a whole decimal number (with an optional sign) that fits in 32
    // bits reads as the default.
    int ReadInteger(const QString &section, const QString &name, int defaultValue) const;

    // Replaces the value of an existing entry in place, or appends the entry to its
    // section, creating the section at the end of the file when it is missing.
    void WriteString(const QString &section, const QString &name, const QString &value);
    void WriteInteger(const QString &section, const QString &name, int value);
    // WriteString for each of `values` in order, in one pass over the file.
    void WriteStrings(const QString &section, const QList<QPair<QString, QString>> &values);

    // The file's bytes as they would be saved.
    QByteArray Contents() const;
    // Writes the file atomically; false (and `error` set when given) on failure.
    bool Save(QString *error = nullptr) const;

private:
    enum class LineKind { Other, Section, Entry };
    struct Line
    {
        QByteArray Raw; // without its line ending
        QByteArray Ending; // "\n", "\r\n" or empty for an unterminated last line
        LineKind Kind = LineKind::Other;
        QString Name; // the section name or the entry name
        QString Value;
    };
    static Line makeLine(QByteArray raw, QByteArray ending);
    // The index of the section's header line, or -1.
    qsizetype findSection(const QString &section) const;
    // The end (exclusive) of the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findEntry(const QString &section, const QString &name) const;
    void insertLine(qsizetype at, const QString &text);

    QString m_fileName;
    QList<Line> m_lines;
    QByteArray m_newLine = "\n"; // the file's own line ending, for the lines we add
};
