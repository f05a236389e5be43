#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql/text/delimiters.h"

namespace quenlo {

class KRT_File;

/// Cuts a file of delimited text into fields. It reads past the cache, which the table being filled has more
/// use for, and holds one piece of the file at a time.
class DelimitedReader {
public:
    enum class End : uint8_t { kField, kRecord, kSource };

    /// `source` is open while the reader is used.
    DelimitedReader(KRT_File& source, Delimiters delimiters);

    void Rewind();
    bool IsAtEnd() { return !Peek(); }
    /// The number of bytes taken so far.
    uint64_t GetPosition() const { return mPieceEnd - mRest.size(); }

    /// Takes a field with its delimiter and tells what ended it. The value replaces `text`, unless that is
    /// null.
    End ReadField(std::string* text);

private:
    using ByteSet = std::array<bool, 256>;

    End ReadPlain(std::string* text);
    End ReadQuoted(std::string* text);

    /// Takes a delimiter, if one or the end of the source is next.
    std::optional<End> TakeEnd();
    /// Takes all bytes up to the next of `stops`, and appends them to `text` unless that is null.
    void TakeUntil(const ByteSet& stops, std::string* text);
    bool Take(char expected);
    std::optional<char> Peek();

    KRT_File& mSource;
    const Delimiters mDelimiters;
    ByteSet mPlainStops{};
    ByteSet mQuotedStops{};
    std::string mPiece;
    std::string_view mRest;  ///< What is left of `mPiece`.
    uint64_t mPieceEnd = 0;  ///< Its offset in the source.
};

}  // namespace quenlo
