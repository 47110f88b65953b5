#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// How a stored version's bytes are packed. Successive versions of a page differ in a price, a
// date or a paragraph, so an older version is kept as the difference from its newer neighbour:
// compressed with that neighbour as the dictionary it shrinks to little more than the change.
// Every result is a plain zstd frame, which any release that reads zstd reads back, whatever
// level made it.
namespace VersionCodec {

// The largest version this reads back: a region is at most a 32 MiB document.
constexpr qint64 MaxSize = qint64(64) << 20;

// The levels. Every changed page costs one whole version and one difference, on the writer's
// one thread, so its speed decides whether it keeps up with the checks. On 20 and 50 KB pages
// level 1 compresses as small as level 3 (and 4 to 6 % larger than level 9) in about three
// quarters of level 3's time and a seventh to a tenth of level 9's; its differences are a few
// dozen bytes like theirs, made in a fraction of the time.
constexpr int WholeLevel = 1;
constexpr int DifferenceLevel = 1;

// The bytes compressed on their own (at `level`, 1 to 19).
QByteArray Compress(QByteArrayView data, int level = WholeLevel);
// The bytes compressed against `base`, which reading them back needs.
QByteArray CompressAgainst(QByteArrayView data, QByteArrayView base, int level = DifferenceLevel);
// What Compress (no base) or CompressAgainst (its base) made of `size` bytes; nothing when the
// frame is damaged or holds another size.
std::optional<QByteArray> Decompress(QByteArrayView frame, qint64 size, QByteArrayView base = {});

} // namespace VersionCodec
