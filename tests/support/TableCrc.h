#pragma once

#include <QByteArrayView>
#include <array>

// The CRC-32 computed byte by byte from its table (reflected polynomial EDB88320): the
// reference that the program's checksum (zlib's) is compared with.

inline const std::array<quint32, 256> &CrcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

inline quint32 TableCrc(QByteArrayView bytes)
{
    const std::array<quint32, 256> &table = CrcTable();
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes)
        crc = table[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
