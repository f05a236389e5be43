#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace quenlo::fuzz {

/// Reads an input as a series of decisions. Past its end every number is 0, so any bytes make sense.
class Input {
public:
    explicit Input(std::string_view bytes) : mRest(bytes) {}

    bool AtEnd() const { return mRest.empty(); }

    /// The next `count` bytes, or as many as are left.
    std::string_view Take(size_t count) {
        const std::string_view taken = mRest.substr(0, count);
        mRest.remove_prefix(taken.size());
        return taken;
    }
    std::string_view TakeRest() { return Take(mRest.size()); }

    /// A little-endian number of `width` bytes.
    uint64_t Number(size_t width) {
        uint64_t number = 0;
        int shift = 0;
        for (const char byte : Take(width)) {
            number |= uint64_t{static_cast<uint8_t>(byte)} << shift;
            shift += 8;
        }
        return number;
    }
    uint8_t Byte() { return static_cast<uint8_t>(Number(1)); }

    /// One of at most 256 choices.
    template <class Choices>
    auto& Pick(Choices& choices) {
        return choices[Byte() % std::size(choices)];
    }

private:
    std::string_view mRest;
};

}  // namespace quenlo::fuzz
