/*
 * Computes a 64-bit hash of a byte range that depends only on the bytes and the seed. Input of 32
 * bytes or more is mixed in four lanes, one per 8-byte word of each block, and the lanes are
 * merged. The remaining bytes are then taken 8, 4 and 1 at a time, and a final series of shifts
 * and multiplies spreads every input bit over the result.
 */
#include "common/Hash64.h"

#include <QtEndian>
#include <cstring>

namespace {
constexpr quint64 Prime1 = 0x9E3779B185EBCA87ULL;
constexpr quint64 Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr quint64 Prime3 = 0x165667B19E3779F9ULL;
constexpr quint64 Prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr quint64 Prime5 = 0x27D4EB2F165667C5ULL;

inline quint64 Rotl(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

// memcpy avoids unaligned reads, and qFromLittleEndian makes big-endian machines read the same
// values, so the result is the same on every platform.
inline quint64 Read64(const uchar *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

inline quint32 Read32(const uchar *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return qFromLittleEndian(v);
}

inline quint64 Round(quint64 acc, quint64 input)
{
    acc += input * Prime2;
    acc = Rotl(acc, 31);
    return acc * Prime1;
}

inline quint64 MergeRound(quint64 acc, quint64 value)
{
    acc ^= Round(0, value);
    return acc * Prime1 + Prime4;
}
} // namespace

quint64 Hash64(QByteArrayView bytes, quint64 seed)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const auto length = quint64(bytes.size());
    const uchar *const end = p + length;
    quint64 h;
    if (length >= 32) {
        quint64 v1 = seed + Prime1 + Prime2;
        quint64 v2 = seed + Prime2;
        quint64 v3 = seed;
        quint64 v4 = seed - Prime1;
        // The lane loop runs while a full 32-byte block remains: 70 bytes give two blocks, then
        // the tail takes one 4-byte step and two single bytes.
        const uchar *const limit = end - 32;
        do {
            v1 = Round(v1, Read64(p));
            v2 = Round(v2, Read64(p + 8));
            v3 = Round(v3, Read64(p + 16));
            v4 = Round(v4, Read64(p + 24));
            p += 32;
        } while (p <= limit);
        h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
        h = MergeRound(h, v1);
        h = MergeRound(h, v2);
        h = MergeRound(h, v3);
        h = MergeRound(h, v4);
    } else {
        h = seed + Prime5;
    }
    // The total length is mixed in, so inputs of different lengths take different paths through
    // the tail.
    h += length;
    for (; p + 8 <= end; p += 8) {
        h ^= Round(0, Read64(p));
        h = Rotl(h, 27) * Prime1 + Prime4;
    }
    if (p + 4 <= end) {
        h ^= quint64(Read32(p)) * Prime1;
        h = Rotl(h, 23) * Prime2 + Prime3;
        p += 4;
    }
    for (; p < end; ++p) {
        h ^= *p * Prime5;
        h = Rotl(h, 11) * Prime1;
    }
    // Each shift and multiply spreads high bits into low ones and back, so a single changed input
    // bit affects the whole result.
    h ^= h >> 33;
    h *= Prime2;
    h ^= h >> 29;
    h *= Prime3;
    h ^= h >> 32;
    return h;
}
