/*
 * Delimited text is cut into fields from a buffered piece of the file. `Peek` loads the next piece
 * when `mRest` is used up, and the other methods reach the source only through it, so a field or a
 * pair of bytes may straddle two pieces. `ReadField` chooses the quoted or the plain path, and
 * both finish in `TakeEnd`.
 */
#include "sql/text/delimited_reader.h"

#include <algorithm>

#include "core/io/file.h"

namespace quenlo {
namespace {

constexpr uint32_t kPieceSize = 64 * 1024;
constexpr char kQuote = Delimiters::kQuote;

/// In a field that does not begin with a quote, a closing one is left out and each other one is dropped in
/// favour of the byte behind it.
void ReduceQuotes(std::string& text) {
    if (text.ends_with(kQuote))
        text.pop_back();
    // For example, `ab"c"` first loses its last quote and then becomes `abc`, while `a""b` becomes
    // `a"b`.
    size_t length = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kQuote || ++i < text.size())
            text[length++] = text[i];
    }
    text.resize(length);
}

}  // namespace

DelimitedReader::DelimitedReader(KRT_File& source, Delimiters delimiters)
    : mSource(source), mDelimiters(delimiters) {
    mPlainStops[static_cast<uint8_t>(delimiters.field)] = true;
    mPlainStops[static_cast<uint8_t>(delimiters.record)] = true;
    mQuotedStops[kQuote] = true;
    mQuotedStops['\r'] = true;
}

void DelimitedReader::Rewind() {
    // An empty rest makes the next `Peek` load from offset 0.
    mRest = {};
    mPieceEnd = 0;
}

DelimitedReader::End DelimitedReader::ReadField(std::string* text) {
    if (text)
        text->clear();
    const End end = mDelimiters.IsQuoted() && Take(kQuote) ? ReadQuoted(text) : ReadPlain(text);
    // A vertical tab in the file stands for a carriage return in the value.
    if (text)
        std::replace(text->begin(), text->end(), '\v', '\r');
    return end;
}

DelimitedReader::End DelimitedReader::ReadPlain(std::string* text) {
    TakeUntil(mPlainStops, text);
    if (text && mDelimiters.IsQuoted())
        ReduceQuotes(*text);
    return TakeEnd().value_or(End::kSource);
}

DelimitedReader::End DelimitedReader::ReadQuoted(std::string* text) {
    // A doubled quote yields one quote. A single one closes the field only if a delimiter or the
    // end of the source follows; otherwise it is dropped and reading goes on, so `"a"b"` gives
    // `ab`.
    for (;;) {
        TakeUntil(mQuotedStops, text);
        if (Take('\r')) {
            if (mDelimiters.record == '\r')
                Take('\n');
            if (text)
                *text += '\r';
        } else if (Take(kQuote) && Take(kQuote)) {
            if (text)
                *text += kQuote;
        } else if (const std::optional<End> end = TakeEnd()) {
            return *end;
        }
    }
}

std::optional<DelimitedReader::End> DelimitedReader::TakeEnd() {
    if (Take(mDelimiters.record)) {
        // CR LF counts as one end, or the line feed would begin the next field.
        if (mDelimiters.record == '\r')
            Take('\n');
        return End::kRecord;
    }
    if (Take(mDelimiters.field))
        return End::kField;
    return IsAtEnd() ? std::optional(End::kSource) : std::nullopt;
}

void DelimitedReader::TakeUntil(const ByteSet& stops, std::string* text) {
    // The loop goes round again when a piece runs out before a stop is found.
    while (!IsAtEnd()) {
        const size_t length =
            std::find_if(mRest.begin(), mRest.end(), [&](char c) { return stops[static_cast<uint8_t>(c)]; }) -
            mRest.begin();
        if (text)
            text->append(mRest.data(), length);
        mRest.remove_prefix(length);
        if (!mRest.empty())
            return;
    }
}

bool DelimitedReader::Take(char expected) {
    // At the end of the source `Peek` is empty, which equals no character.
    if (Peek() != expected)
        return false;
    mRest.remove_prefix(1);
    return true;
}

std::optional<char> DelimitedReader::Peek() {
    if (mRest.empty()) {
        const auto length =
            static_cast<uint32_t>(std::min<uint64_t>(mSource.GetLength() - mPieceEnd, kPieceSize));
        if (length == 0)
            return std::nullopt;
        // `mRest` points into this buffer, so it may be refilled only once nothing is left of it.
        mPiece.resize(length);
        Require(mSource.ReadAt(mPiece.data(), mPieceEnd, length) == length, ErrorCode::kEndOfFile);
        mPieceEnd += length;
        mRest = mPiece;
    }
    return mRest.front();
}

}  // namespace quenlo
