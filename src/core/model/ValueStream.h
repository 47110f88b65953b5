#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The tagged values of the list file: one tag byte, then the payload, little-endian.
namespace ValueTag {
constexpr char Int8 = 0x02;
constexpr char Int16 = 0x03;
constexpr char Int32 = 0x04;
constexpr char String = 0x06;
constexpr char False = 0x08;
constexpr char True = 0x09;
constexpr char LString = 0x0C;
} // namespace ValueTag

// The program's 8-bit text: written as UTF-8; read as UTF-8 when the bytes are valid
// UTF-8, otherwise as Latin-1 (lists written on systems with a single-byte code page).
QByteArray TextToBytes(const QString &text);
QString TextFromBytes(QByteArrayView bytes);

// Appends values to a byte array, always in their shortest form.
class TValueWriter
{
public:
    explicit TValueWriter(QByteArray &data)
        : m_data(data)
    { }

    void WriteInteger(qint32 value);
    void WriteBoolean(bool value);
    void WriteString(QByteArrayView bytes);
    void WriteText(const QString &text) { WriteString(TextToBytes(text)); }

private:
    QByteArray &m_data;
};

// Reads values from bytes in memory. The first failure is kept (ErrorText()); after it
// every read returns its default, so that a caller checks once per record.
class TValueReader
{
public:
    explicit TValueReader(const QByteArray &data)
        : m_data(data)
    { }

    qint32 ReadInteger();
    bool ReadBoolean();
    QByteArray ReadString();
    QString ReadText() { return TextFromBytes(ReadStringView()); }

    bool Ok() const { return m_error.isEmpty(); }
    // "Stream read error" (the data ends early) or "Invalid property value" (a tag that
    // does not fit the value); empty while no read failed.
    const QString &ErrorText() const { return m_error; }
    qsizetype Position() const { return m_pos; }
    qsizetype Remaining() const { return m_data.size() - m_pos; }

    static QString ReadErrorText();
    static QString InvalidValueText();

private:
    // A view into the data; valid as long as the reader.
    QByteArrayView ReadStringView();
    bool Take(qsizetype count, const char **bytes);
    void Fail(const QString &text);

    const QByteArray m_data; // shares the caller's bytes
    qsizetype m_pos = 0;
    QString m_error;
};
