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
using TCCtx = std::unique_ptr<ZSTD_CCtx, TFreeCCtx>;
using TDCtx = std::unique_ptr<ZSTD_DCtx, TFreeDCtx>;

// A context keeps the tables of its largest job: past this much input a job gets one of its
// own, so that a thread does not hold a huge page's tables for good.
constexpr qsizetype MaxSharedInput = qsizetype(8) << 20;

// Setting up a context costs more than compressing a small page, so each thread keeps one.
ZSTD_CCtx *CompressionContext(qsizetype input, TCCtx &own)
{
    if (input > MaxSharedInput) {
        own.reset(ZSTD_createCCtx());
        return own.get();
    }
    thread_local const TCCtx shared(ZSTD_createCCtx());
    if (shared)
        ZSTD_CCtx_reset(shared.get(), ZSTD_reset_session_and_parameters);
    return shared.get();
}

ZSTD_DCtx *DecompressionContext(qsizetype output, TDCtx &own)
{
    if (output > MaxSharedInput) {
        own.reset(ZSTD_createDCtx());
        return own.get();
    }
    thread_local const TDCtx shared(ZSTD_createDCtx());
    if (shared)
        ZSTD_DCtx_reset(shared.get(), ZSTD_reset_session_and_parameters);
    return shared.get();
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

QByteArray CompressWith(QByteArrayView data, QByteArrayView base, int level)
{
    const qsizetype reach = data.size() + base.size();
    TCCtx own;
    ZSTD_CCtx *cctx = CompressionContext(reach, own);
    if (!cctx)
        return {};
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    if (!base.isEmpty()) {
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, WindowLogFor(reach));
        // Far matches in a large base are found by the long-distance matcher only.
        if (reach > (qsizetype(4) << 20))
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
        ZSTD_CCtx_refPrefix(cctx, base.data(), size_t(base.size()));
    }
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
    const size_t written =
            ZSTD_compress2(cctx, out.data(), size_t(out.size()), data.data(), size_t(data.size()));
    if (ZSTD_isError(written))
        return {};
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

QByteArray Compress(QByteArrayView data, int level)
{
    return CompressWith(data, {}, level);
}

QByteArray CompressAgainst(QByteArrayView data, QByteArrayView base, int level)
{
    return CompressWith(data, base, level);
}

std::optional<QByteArray> Decompress(QByteArrayView frame, qint64 size, QByteArrayView base)
{
    if (size < 0 || size > MaxSize || frame.isEmpty())
        return std::nullopt;
    const unsigned long long announced =
            ZSTD_getFrameContentSize(frame.data(), size_t(frame.size()));
    if (announced != static_cast<unsigned long long>(size))
        return std::nullopt;
    TDCtx own;
    ZSTD_DCtx *dctx = DecompressionContext(qsizetype(size) + base.size(), own);
    if (!dctx)
        return std::nullopt;
    if (!base.isEmpty())
        ZSTD_DCtx_refPrefix(dctx, base.data(), size_t(base.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const size_t read = ZSTD_decompressDCtx(dctx, out.data(), size_t(out.size()), frame.data(),
                                            size_t(frame.size()));
    if (ZSTD_isError(read) || read != size_t(size))
        return std::nullopt;
    return out;
}

} // namespace VersionCodec
