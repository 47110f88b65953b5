#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// How a stored version's bytes are packed. Successive versions of a page differ in a price, a
// date or a paragraph, so an older version is kept as the difference from its newer neighbour:
// compressed with that neighbour as the dictionary it shrinks to little more than the change.
namespace VersionCodec {

// The largest version this reads back: a region is at most a 32 MiB document.
constexpr qint64 MaxSize = qint64(64) << 20;

// The bytes compressed on their own.
QByteArray Compress(QByteArrayView data);
// The bytes compressed against `base`, which reading them back needs.
QByteArray CompressAgainst(QByteArrayView data, QByteArrayView base);
// What Compress (no base) or CompressAgainst (its base) made of `size` bytes; nothing when the
// frame is damaged or holds another size.
std::optional<QByteArray> Decompress(QByteArrayView frame, qint64 size, QByteArrayView base = {});

} // namespace VersionCodec
