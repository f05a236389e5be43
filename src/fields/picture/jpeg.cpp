#include "fields/picture/jpeg.h"

#include <csetjmp>
#include <cstdio>  // The JPEG header relies on it.

#include <jpeglib.h>

#include "core/base/scope_guard.h"

namespace quenlo {
namespace {

/// Takes the library's failures, which would otherwise end the process, and keeps it silent.
class ErrorTrap : public jpeg_error_mgr {
public:
    ErrorTrap() : jpeg_error_mgr() {
        jpeg_std_error(this);
        error_exit = [](j_common_ptr codec) { std::longjmp(static_cast<ErrorTrap*>(codec->err)->mExit, 1); };
        output_message = [](j_common_ptr) {};
    }

    /// Runs calls of the library and answers whether they succeeded. A failure jumps out of `calls`, so they
    /// must hold no object with a destructor.
    template <class Calls>
    bool Run(const Calls& calls) {
        if (setjmp(mExit) != 0)
            return false;
        calls();
        return true;
    }

private:
    std::jmp_buf mExit;
};

/// Collects the encoder's output in a buffer that grows.
class KRT_JPEGMemoryDest : public jpeg_destination_mgr {
public:
    KRT_JPEGMemoryDest() : jpeg_destination_mgr(), mBytes(kFirstSize) {
        next_output_byte = mBytes.data();
        free_in_buffer = mBytes.size();
        init_destination = [](j_compress_ptr) {};
        term_destination = [](j_compress_ptr) {};
        empty_output_buffer = [](j_compress_ptr encoder) -> boolean {
            if (!static_cast<KRT_JPEGMemoryDest*>(encoder->dest)->Grow())
                encoder->err->error_exit(reinterpret_cast<j_common_ptr>(encoder));
            return TRUE;
        };
    }

    std::vector<uint8_t> TakeBytes() {
        mBytes.resize(mBytes.size() - free_in_buffer);
        return std::move(mBytes);
    }

private:
    static constexpr size_t kFirstSize = 4096;

    /// Runs below the library's frames, which no exception may cross.
    bool Grow() noexcept {
        const size_t used = mBytes.size();
        IgnoreFailure([&] { mBytes.resize(2 * used); });
        next_output_byte = mBytes.data() + used;
        free_in_buffer = mBytes.size() - used;
        return free_in_buffer != 0;
    }

    std::vector<uint8_t> mBytes;
};

// The decoder makes up the pixels that the data lack, so a header alone could claim a gigabyte and seconds of
// work. Huffman coding takes a bit or more for each block of 8 by 8, even of a blank picture.
bool CanHold(Bytes jpeg, uint64_t pixels) {
    constexpr uint64_t kMostPixelsInByte = 1024;
    constexpr uint64_t kHarmlessPixels = 4'000'000;
    return pixels <= kHarmlessPixels + kMostPixelsInByte * jpeg.size();
}

// A scan of ten bytes can cost a pass over the whole picture. Encoders write a dozen or so.
void StopEndlessScans(j_common_ptr decoder) {
    constexpr int kMostScans = 256;
    if (reinterpret_cast<j_decompress_ptr>(decoder)->input_scan_number > kMostScans)
        decoder->err->error_exit(decoder);
}

}  // namespace

std::optional<std::vector<uint8_t>> KRT_CompressDIBToJPEG(const DIB& bitmap, int quality) {
    ErrorTrap trap;
    KRT_JPEGMemoryDest destination;
    jpeg_compress_struct encoder{};
    encoder.err = &trap;
    const ScopeGuard destroy([&] { jpeg_destroy_compress(&encoder); });

    const bool started = trap.Run([&] {
        jpeg_create_compress(&encoder);
        encoder.dest = &destination;
        encoder.image_width = bitmap.GetWidth();
        encoder.image_height = bitmap.GetHeight();
        encoder.input_components = kRGBSize;
        encoder.in_color_space = JCS_RGB;
        jpeg_set_defaults(&encoder);
        jpeg_set_quality(&encoder, quality, TRUE);
        jpeg_start_compress(&encoder, TRUE);
    });
    if (!started)
        return std::nullopt;

    std::vector<uint8_t> rgb(size_t{bitmap.GetWidth()} * kRGBSize);
    JSAMPROW samples = rgb.data();
    for (uint32_t row = 0; row < bitmap.GetHeight(); ++row) {
        if (!bitmap.ReadRow(row, samples) || !trap.Run([&] { jpeg_write_scanlines(&encoder, &samples, 1); }))
            return std::nullopt;
    }
    if (!trap.Run([&] { jpeg_finish_compress(&encoder); }))
        return std::nullopt;
    return destination.TakeBytes();
}

platform::BitmapBlock KRT_DecompressJPEGToDIB(Bytes jpeg) {
    ErrorTrap trap;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = StopEndlessScans;
    jpeg_decompress_struct decoder{};
    decoder.err = &trap;
    const ScopeGuard destroy([&] { jpeg_destroy_decompress(&decoder); });

    const bool hasHeader = trap.Run([&] {
        jpeg_create_decompress(&decoder);
        decoder.progress = &progress;
        // This source answers with an end-of-image marker once the data are used up.
        jpeg_mem_src(&decoder, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
        jpeg_read_header(&decoder, TRUE);
        decoder.out_color_space = JCS_RGB;
    });
    if (!hasHeader || !CanHold(jpeg, uint64_t{decoder.image_width} * decoder.image_height))
        return nullptr;
    platform::BitmapBlock block = KRT_CreateDIB(decoder.image_width, decoder.image_height);
    if (!block)
        return nullptr;

    const platform::LockedBitmap locked(block.get());
    DIB bitmap = DIB::Parse(locked.GetBytes()).value();
    std::vector<uint8_t> rgb(size_t{bitmap.GetWidth()} * kRGBSize);
    JSAMPROW samples = rgb.data();
    const bool decoded = trap.Run([&] {
        jpeg_start_decompress(&decoder);
        for (uint32_t row = 0; row < bitmap.GetHeight(); ++row) {
            jpeg_read_scanlines(&decoder, &samples, 1);
            bitmap.WriteRow(row, samples);
        }
        jpeg_finish_decompress(&decoder);
    });
    return decoded ? std::move(block) : nullptr;
}

}  // namespace quenlo
