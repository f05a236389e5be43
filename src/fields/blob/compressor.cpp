/*
 * Runs zlib in steps over one buffer, which holds the output when compressing and the input when
 * decompressing. The caller starts with a Begin call and then repeats the step, until a piece is
 * empty or, for reading, until the step returns true, refilling the buffer after each false. A
 * finished read leaves its stream in place, so that a later read further on in the same value can
 * continue it.
 */
#include "fields/blob/compressor.h"

#include <algorithm>
#include <array>
#include <utility>

#define ZLIB_CONST
#include <zlib.h>

#include "core/base/error.h"

namespace quenlo {
namespace {

// How many bytes before the wanted ones are inflated, and thrown away, at a time.
constexpr uint32_t kSkipSize = 4096;

void KRT_CheckZipResult(int result) {
    if (result != Z_OK)
        ThrowSystemError(result);
}

// zlib's end functions free their inner state but not the z_stream itself, which the unique_ptr
// deletes.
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
    // zlib only points at the data, which must stay in place until the last step.
    mDeflater->next_in = data.data();
    mDeflater->avail_in = static_cast<uInt>(data.size());
    mDeflated = false;
    // The output will overwrite any input that a paused read still has in the buffer.
    mMayResume = false;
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

void KRT_ZipCompressor::BeginDecompress(uint64_t value, MutableBytes out, uint32_t offset) {
    // The permission is used up here, so a read that fails cannot be resumed. With 100 bytes
    // already made, offset 150 skips 50 more, while offset 40 starts over and skips 40.
    const bool resumes =
        std::exchange(mMayResume, false) && value == mValue && mInflater->total_out <= offset;
    if (!mInflater) {
        auto stream = std::make_unique<z_stream>();
        KRT_CheckZipResult(inflateInit(stream.get()));
        mInflater = Stream(stream.release(), EndStream<inflateEnd>);
    } else if (!resumes) {
        KRT_CheckZipResult(inflateReset(mInflater.get()));
        // inflateReset leaves the unread input, which belongs to the old position.
        mInflater->avail_in = 0;
    }
    mValue = value;
    mToSkip = offset - static_cast<uint32_t>(mInflater->total_out);
    mUnfilled = out;
}

bool KRT_ZipCompressor::DecompressStep() {
    while (mToSkip != 0) {
        std::array<uint8_t, kSkipSize> skipped;
        const uint32_t made = Inflate(MutableBytes(skipped).first(std::min(mToSkip, kSkipSize)));
        if (made == 0)
            return false;
        mToSkip -= made;
    }
    if (!mUnfilled.empty())
        mUnfilled = mUnfilled.subspan(Inflate(mUnfilled));
    mMayResume = mUnfilled.empty();
    return mMayResume;
}

uint32_t KRT_ZipCompressor::GetTotalIn() const {
    return static_cast<uint32_t>(mInflater->total_in);
}

MutableBytes KRT_ZipCompressor::ResetBuffer(uint32_t left) {
    // The stream wants more than the chain holds; without the error the caller's loop would not
    // end.
    if (left == 0)
        ThrowSystemError(Z_BUF_ERROR);
    mInflater->next_in = mBuffer.data();
    mInflater->avail_in = std::min(left, kBufferSize);
    return {mBuffer.data(), mInflater->avail_in};
}

uint32_t KRT_ZipCompressor::Inflate(MutableBytes out) {
    mInflater->next_out = out.data();
    mInflater->avail_out = static_cast<uInt>(out.size());
    const int result = inflate(mInflater.get(), Z_NO_FLUSH);
    // A stream that ends before the wanted bytes are made is shorter than its recorded length.
    if (result == Z_STREAM_END)
        Require(mInflater->avail_out == 0, ErrorCode::kEndOfBLOB);
    else if (result != Z_BUF_ERROR)  // That one only asks for more input.
        KRT_CheckZipResult(result);
    return static_cast<uint32_t>(out.size()) - mInflater->avail_out;
}

}  // namespace quenlo
