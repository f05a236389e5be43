#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/types.h"

struct z_stream_s;

namespace quenlo {

/// Compresses and decompresses values of any length through one work buffer, one value at a time. Beginning a
/// value abandons the one before.
class KRT_Compressor {
public:
    virtual ~KRT_Compressor() = default;

    int16_t GetLevel() const { return mLevel; }

    /// `data` must stay until the last step.
    virtual void BeginCompress(Bytes data) = 0;
    /// The next piece of the compressed form, valid until the next call; empty after the last.
    virtual Bytes CompressStep() = 0;

    /// Asks for the bytes of a value from `offset` on, as many as fill `out`. `value` tells values apart: the
    /// one that was last read goes on where it stopped, unless `offset` lies before that.
    virtual void BeginDecompress(uint64_t value, MutableBytes out, uint32_t offset) = 0;
    /// Uses up the compressed bytes at hand, and answers whether `out` is full. If not, the caller supplies
    /// those from `GetTotalIn` on.
    virtual bool DecompressStep() = 0;
    virtual uint32_t GetTotalIn() const = 0;
    /// The room for the next compressed bytes, which the caller fills. `left` is how many the value still
    /// has; none mean that it was cut short, which is an error.
    virtual MutableBytes ResetBuffer(uint32_t left) = 0;

protected:
    explicit KRT_Compressor(int16_t level) : mLevel(level) {}

private:
    int16_t mLevel;
};

/// Makes zlib streams, and throws zlib's result codes.
class KRT_ZipCompressor final : public KRT_Compressor {
public:
    static constexpr int16_t kNoCompression = 0;
    static constexpr int16_t kBestCompression = 9;
    static constexpr uint32_t kBufferSize = 51200;
    /// No stream inflates to more than this many times its length.
    static constexpr uint32_t kMaxRatio = 1032;

    explicit KRT_ZipCompressor(int16_t level);

    void BeginCompress(Bytes data) override;
    Bytes CompressStep() override;
    void BeginDecompress(uint64_t value, MutableBytes out, uint32_t offset) override;
    bool DecompressStep() override;
    uint32_t GetTotalIn() const override;
    MutableBytes ResetBuffer(uint32_t left) override;

private:
    using Stream = std::unique_ptr<z_stream_s, void (*)(z_stream_s*)>;

    /// Inflates into `out` as far as the input reaches, and returns how many bytes that made.
    uint32_t Inflate(MutableBytes out);

    // Both streams are made on first use and then reset for each value, which spares their large tables.
    Stream mDeflater{nullptr, nullptr};
    Stream mInflater{nullptr, nullptr};
    std::vector<uint8_t> mBuffer;
    bool mDeflated = false;

    uint64_t mValue = 0;
    /// Whether the last read succeeded, and the work buffer still holds the input that it left.
    bool mMayResume = false;
    uint32_t mToSkip = 0;
    MutableBytes mUnfilled;
};

}  // namespace quenlo
