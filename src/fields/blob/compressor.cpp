#include "fields/blob/compressor.h"

#define ZLIB_CONST
#include <algorithm>
#include <array>

#include <zlib.h>

#include "core/base/error.h"

namespace quenlo {
namespace {

void KRT_CheckZipResult(int result) {
    if (result != Z_OK)
        ThrowSystemError(result);
}

template <auto End>
void EndStream(z_stream* stream) {
    const std::unique_ptr<z_stream> owned(stream);
    End(stream);
}

}  // namespace

KRT_ZipCompressor::KRT_ZipCompressor(int16_t level) : KRT_Compressor(level), mBuffer(kBufferSize) {}

void KRT_ZipCompressor::BeginCompress(Bytes data) {
    if (mDeflater) {
        KRT_CheckZipResult(deflateReset(mDeflater.get()));
    } else {
        auto stream = std::make_unique<z_stream>();
        KRT_CheckZipResult(deflateInit(stream.get(), GetLevel()));
        mDeflater = Stream(stream.release(), EndStream<deflateEnd>);
    }
    mDeflater->next_in = data.data();
    mDeflater->avail_in = static_cast<uInt>(data.size());
    mDeflated = false;
}

Bytes KRT_ZipCompressor::CompressStep() {
    if (mDeflated)
        return {};
    mDeflater->next_out = mBuffer.data();
    mDeflater->avail_out = kBufferSize;
    const int result = deflate(mDeflater.get(), Z_FINISH);
    mDeflated = result == Z_STREAM_END;
    if (!mDeflated)
        KRT_CheckZipResult(result);
    return {mBuffer.data(), kBufferSize - mDeflater->avail_out};
}

MutableBytes KRT_ZipCompressor::BeginDecompress(MutableBytes out, uint32_t offset) {
    if (mInflater) {
        KRT_CheckZipResult(inflateReset(mInflater.get()));
    } else {
        auto stream = std::make_unique<z_stream>();
        KRT_CheckZipResult(inflateInit(stream.get()));
        mInflater = Stream(stream.release(), EndStream<inflateEnd>);
    }
    mUnfilled = out;
    mToSkip = offset;
    return mBuffer;
}

bool KRT_ZipCompressor::DecompressStep(uint32_t size) {
    mInflater->next_in = mBuffer.data();
    mInflater->avail_in = size;
    while (mToSkip > 0) {
        std::array<uint8_t, 4096> skipped;
        const uint32_t made = Inflate(MutableBytes(skipped).first(std::min<size_t>(mToSkip, skipped.size())));
        if (made == 0)
            break;
        mToSkip -= made;
    }
    if (mToSkip == 0 && !mUnfilled.empty())
        mUnfilled = mUnfilled.subspan(Inflate(mUnfilled));
    if (size == 0 && !mUnfilled.empty())
        ThrowSystemError(Z_BUF_ERROR);
    return mUnfilled.empty();
}

uint32_t KRT_ZipCompressor::Inflate(MutableBytes out) {
    mInflater->next_out = out.data();
    mInflater->avail_out = static_cast<uInt>(out.size());
    const int result = inflate(mInflater.get(), Z_NO_FLUSH);
    if (result == Z_STREAM_END)
        Require(mInflater->avail_out == 0, ErrorCode::kEndOfBLOB);
    else if (result != Z_BUF_ERROR)  // That one only asks for more input.
        KRT_CheckZipResult(result);
    return static_cast<uint32_t>(out.size()) - mInflater->avail_out;
}

}  // namespace quenlo
