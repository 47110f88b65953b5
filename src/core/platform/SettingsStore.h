#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// The per-user settings store: one file that holds named values, each a number (an
// unsigned 32-bit word) or a text, in the order in which they were first written. It
// stands where a per-user registry key would stand: the key "exists" when the file does.
//
// A key is read when opened and written back, atomically, by commit(). A damaged line
// is skipped when reading; the values around it stay readable. Value names compare
// case-insensitively, as in a registry key and in the INI file that mirrors it; a value
// keeps the spelling it was created with.
class TSettingsKey
{
public:
    enum class Kind { Number, Text };
    struct Value
    {
        QString Name; // empty: the key's default (unnamed) value
        Kind ValueKind = Kind::Number;
        quint32 Number = 0;
        QString Text;
    };

    explicit TSettingsKey(QString fileName = {}); // empty: the user's settings file

    static bool Exists(const QString &fileName = {});
    // Deletes the whole key. True when it is gone afterwards.
    static bool Remove(const QString &fileName = {});

    // Reads the key. With `create` false, fails when the key does not exist; with
    // `create` true, fails only when the key cannot be created (its folder cannot be
    // made, or an existing file cannot be read).
    bool Open(bool create);
    bool IsOpen() const { return m_open; }

    std::optional<quint32> ReadNumber(const QString &name) const; // none: absent or a text
    std::optional<QString> ReadText(const QString &name) const; // none: absent or a number
    QList<Value> Values() const; // every value, in the store's order

    // Writing a value it already holds changes nothing.
    void WriteNumber(const QString &name, quint32 value);
    void WriteText(const QString &name, const QString &value);

    // Writes the key to disk atomically. False when the file cannot be written. A key read
    // from its file and left unchanged is not written again.
    bool Commit(QString *error = nullptr);
    // Writes a number over its digits in the file itself, without rewriting the file: a change
    // that needs no room on the disk, for a flag that must be recorded when a commit fails on a
    // full disk. Only a number read from the file whose new digits are as many as its old ones;
    // values written since the key was read stay unwritten. False when it cannot be done.
    bool OverwriteNumber(const QString &name, quint32 value);

    QString FileName() const { return m_fileName; }

    // The file's text form of a set of values, and back; exposed for tests.
    static QByteArray Serialize(const QList<Value> &values);
    static QList<Value> Parse(const QByteArray &data);

    // A value as the store holds it: still its line in the file it was read from (decoded
    // only when asked for, so that opening a large store costs a scan, not a parse), or a
    // value written since.
    struct Entry
    {
        qsizetype Offset = 0; // of the line in the file's bytes
        qsizetype Length = 0;
        qsizetype Written = -1; // >= 0: its place in the written values
    };

private:
    std::optional<Value> value(const QString &name) const;
    Value decoded(const Entry &entry) const;
    void write(Value v);
    // Scans the file's bytes: the entries in their order, and their index by folded name.
    // True when a line was damaged or repeated, which the next commit leaves out.
    static bool scan(const QByteArray &data, QList<Entry> &entries,
                     QHash<QByteArray, qsizetype> &index);

    QString m_fileName;
    bool m_open = false;
    bool m_changed = false; // since it was read from its file
    bool m_fromFile = false;
    QByteArray m_data; // the bytes it was read from; entries point into them
    QList<Entry> m_entries;
    QList<Value> m_written;
    // Folded name (UTF-8) -> its place in m_entries: a large store stays linear to read and
    // write.
    QHash<QByteArray, qsizetype> m_index;
};
