/*
 * Encodes and decodes the list file's tagged values. The writer appends a tag byte and a
 * little-endian payload, picking the shortest tag for each value. The reader walks an in-memory
 * copy with a position. Each read goes through Take(), which stops at the first shortage or bad
 * tag, records it once, and makes every later read return its default.
 */
#include "model/ValueStream.h"

#include <limits>

QByteArray TextToBytes(const QString &text)
{
    return text.toUtf8();
}

QString TextFromBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    // Bytes that are not valid UTF-8 are read one byte per character as Latin-1.
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

void TValueWriter::WriteInteger(qint32 value)
{
    const quint32 bits = quint32(value);
    // The range picks the tag: 100 takes Int8 (2 bytes), 200 takes Int16 with bytes C8 00, and
    // 70000 takes Int32.
    if (value >= -128 && value <= 127) {
        const char bytes[] = {ValueTag::Int8, char(bits)};
        m_data.append(bytes, sizeof bytes);
    } else if (value >= -32768 && value <= 32767) {
        const char bytes[] = {ValueTag::Int16, char(bits), char(bits >> 8)};
        m_data.append(bytes, sizeof bytes);
    } else {
        const char bytes[] = {ValueTag::Int32, char(bits), char(bits >> 8), char(bits >> 16),
                              char(bits >> 24)};
        m_data.append(bytes, sizeof bytes);
    }
}

void TValueWriter::WriteBoolean(bool value)
{
    m_data.append(value ? ValueTag::True : ValueTag::False);
}

void TValueWriter::WriteString(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    Q_ASSERT(size <= std::numeric_limits<qint32>::max());
    // Under 256 bytes one length byte follows the String tag; 300 bytes take LString with the
    // length bytes 2C 01 00 00.
    if (size < 256) {
        const char head[] = {ValueTag::String, char(size)};
        m_data.append(head, sizeof head);
    } else {
        const quint32 n = quint32(size);
        const char head[] = {ValueTag::LString, char(n), char(n >> 8), char(n >> 16),
                             char(n >> 24)};
        m_data.append(head, sizeof head);
    }
    m_data.append(bytes);
}

QString TValueReader::ReadErrorText()
{
    return QStringLiteral("Stream read error");
}

QString TValueReader::InvalidValueText()
{
    return QStringLiteral("Invalid property value");
}

void TValueReader::Fail(const QString &text)
{
    // Only the first failure is kept; later ones do not replace it.
    if (m_error.isEmpty())
        m_error = text;
}

bool TValueReader::Take(qsizetype count, const char **bytes)
{
    // Once a read has failed, every Take() refuses, so later reads stop at once.
    if (!Ok())
        return false;
    // A shortage fails without moving the position.
    if (count > Remaining()) {
        Fail(ReadErrorText());
        return false;
    }
    *bytes = m_data.constData() + m_pos;
    m_pos += count;
    return true;
}

qint32 TValueReader::ReadInteger()
{
    const char *p = nullptr;
    if (!Take(1, &p))
        return 0;
    // Each byte goes through quint8 first, so a byte of 0x80 or more is not sign-extended into the
    // higher bits.
    const auto byte = [](const char *q, int i) {
        return quint32(quint8(q[i]));
    };
    switch (*p) {
    case ValueTag::Int8:
        if (!Take(1, &p))
            return 0;
        return qint8(p[0]);
    case ValueTag::Int16:
        if (!Take(2, &p))
            return 0;
        // The cast to qint16 brings back the sign: bytes FF FF read as -1.
        return qint16(quint16(byte(p, 0) | byte(p, 1) << 8));
    case ValueTag::Int32:
        if (!Take(4, &p))
            return 0;
        return qint32(byte(p, 0) | byte(p, 1) << 8 | byte(p, 2) << 16 | byte(p, 3) << 24);
    default:
        Fail(InvalidValueText());
        return 0;
    }
}

bool TValueReader::ReadBoolean()
{
    const char *p = nullptr;
    if (!Take(1, &p))
        return false;
    // Any byte other than the True tag reads as false.
    return *p == ValueTag::True;
}

QByteArrayView TValueReader::ReadStringView()
{
    const char *p = nullptr;
    if (!Take(1, &p))
        return {};
    qsizetype size = 0;
    switch (*p) {
    case ValueTag::String:
        if (!Take(1, &p))
            return {};
        size = quint8(p[0]);
        break;
    case ValueTag::LString:
        if (!Take(4, &p))
            return {};
        // Four little-endian length bytes; the length is then checked against the remaining data
        // by the Take() below.
        size = qsizetype(quint8(p[0])) | qsizetype(quint8(p[1])) << 8
                | qsizetype(quint8(p[2])) << 16 | qsizetype(quint8(p[3])) << 24;
        break;
    default:
        Fail(InvalidValueText());
        return {};
    }
    // A length the rest of the data cannot hold fails here, before anything is allocated.
    if (!Take(size, &p))
        return {};
    // A view into m_data, so it is valid only as long as the reader.
    return QByteArrayView(p, size);
}

QByteArray TValueReader::ReadString()
{
    return ReadStringView().toByteArray();
}
