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
    const QList<Value> &Values() const { return m_values; }

    void WriteNumber(const QString &name, quint32 value);
    void WriteText(const QString &name, const QString &value);

    // Writes the key to disk atomically. False when the file cannot be written.
    bool Commit(QString *error = nullptr);

    QString FileName() const { return m_fileName; }

    // The file's text form of a set of values, and back; exposed for tests.
    static QByteArray Serialize(const QList<Value> &values);
    static QList<Value> Parse(const QByteArray &data);

private:
    const Value *find(const QString &name) const;
    Value &slot(const QString &name);
    // Parse, and the index of the values by case-folded name.
    static void parseInto(const QByteArray &data, QList<Value> &values,
                          QHash<QString, qsizetype> &index);

    QString m_fileName;
    bool m_open = false;
    QList<Value> m_values;
    // Case-folded name -> its place in m_values: a large store stays linear to read and write.
    QHash<QString, qsizetype> m_index;
};
