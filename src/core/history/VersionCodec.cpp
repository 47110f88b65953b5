#include "history/VersionCodec.h"

#include <memory>
#include <zstd.h>

namespace VersionCodec {

namespace {

struct TFreeCCtx
{
    void operator()(ZSTD_CCtx *c) const { ZSTD_freeCCtx(c); }
};
struct TFreeDCtx
{
    void operator()(ZSTD_DCtx *d) const { ZSTD_freeDCtx(d); }
};

// Pages of up to a few megabytes are compressed harder; beyond that speed matters more.
int LevelFor(qsizetype bytes)
{
    return bytes <= (qsizetype(4) << 20) ? 9 : 3;
}

// A window that reaches from the end of the data back to the start of its base, so that the
// base is matched whole; 27 is the most a decoder accepts without being asked.
int WindowLogFor(qsizetype bytes)
{
    int log = 10; // the smallest window there is
    while (log < 27 && (qsizetype(1) << log) < bytes)
        ++log;
    return log;
}

QByteArray CompressWith(QByteArrayView data, QByteArrayView base)
{
    const std::unique_ptr<ZSTD_CCtx, TFreeCCtx> cctx(ZSTD_createCCtx());
    if (!cctx)
        return {};
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, LevelFor(data.size()));
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    if (!base.isEmpty()) {
        const qsizetype reach = data.size() + base.size();
        ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, WindowLogFor(reach));
        // Far matches in a large base are found by the long-distance matcher only.
        if (reach > (qsizetype(4) << 20))
            ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_refPrefix(cctx.get(), base.data(), size_t(base.size()));
    }
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
    const size_t written = ZSTD_compress2(cctx.get(), out.data(), size_t(out.size()), data.data(),
                                          size_t(data.size()));
    if (ZSTD_isError(written))
        return {};
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

QByteArray Compress(QByteArrayView data)
{
    return CompressWith(data, {});
}

QByteArray CompressAgainst(QByteArrayView data, QByteArrayView base)
{
    return CompressWith(data, base);
}

std::optional<QByteArray> Decompress(QByteArrayView frame, qint64 size, QByteArrayView base)
{
    if (size < 0 || size > MaxSize || frame.isEmpty())
        return std::nullopt;
    const unsigned long long announced =
            ZSTD_getFrameContentSize(frame.data(), size_t(frame.size()));
    if (announced != static_cast<unsigned long long>(size))
        return std::nullopt;
    const std::unique_ptr<ZSTD_DCtx, TFreeDCtx> dctx(ZSTD_createDCtx());
    if (!dctx)
        return std::nullopt;
    if (!base.isEmpty())
        ZSTD_DCtx_refPrefix(dctx.get(), base.data(), size_t(base.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const size_t read = ZSTD_decompressDCtx(dctx.get(), out.data(), size_t(out.size()),
                                            frame.data(), size_t(frame.size()));
    if (ZSTD_isError(read) || read != size_t(size))
        return std::nullopt;
    return out;
}

} // namespace VersionCodec
