// The functions that build or transform a whole text. The first NULL argument that one of them reads makes it
// NULL; an argument that it has no need to read does not.

#include <algorithm>
#include <cstring>

#include "core/text/ascii.h"
#include "core/text/text_helpers.h"
#include "sql/functions/fill.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

/// Appends what fits of `piece` within `maxLength`, and tells whether that was all of it.
bool AppendWithin(std::string& text, std::string_view piece, uint32_t maxLength) {
    // `text` must not be longer than `maxLength` already, or the unsigned difference wraps around.
    // With a limit of 5, "abc" and the piece "defg" become "abcde", and the result is false.
    const std::string_view fitting = piece.substr(0, maxLength - text.size());
    // Checked before the text grows, so a total of `INT32_MAX` or more throws and leaves `text` as
    // it was.
    CheckedLength(uint64_t{text.size()} + fitting.size());
    text += fitting;
    return fitting.size() == piece.size();
}

// Both forms read the arguments from left to right and give up at the first NULL they meet,
// dropping the pieces gathered so far.
class ENX_Item_Func_Concat final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        size_t length = 0;
        for (size_t i = 0; i < GetArgumentCount(); ++i) {
            // Each piece is read straight into its final place, where its first character replaces
            // the NUL of the piece before. No second buffer is needed.
            const auto piece = ReadInto(i, input, buffer.subspan(length));
            if (!piece)
                return EndText(buffer, 0);
            length += piece->size();
        }
        return length;
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        std::string text;
        for (size_t i = 0; i < GetArgumentCount(); ++i) {
            const TextValue piece = ReadValue(i, input, maxLength);
            if (!piece)
                return std::nullopt;
            // Stops only when a piece had to be cut. With a limit of 3, 'ab' and 'cd' give "abc"
            // and a third argument is not read; after 'abc', which just fits, the next argument is
            // still read and its NULL counts.
            if (!AppendWithin(text, *piece, maxLength))
                break;
        }
        return text;
    }

private:
    uint32_t GetMaxLength(const MethodInput& input) override {
        int64_t length = 0;
        for (size_t i = 0; i < GetArgumentCount(); ++i)
            length += Argument(i).GetLengthBound(input);
        return LengthBound(length);
    }

    // The sum depends on the record as soon as one argument's bound does.
    void InitLength() override { SetLengthMode(AllArgumentsHaveFixedLength()); }
};

/// REPEAT(text, count).
class ENX_Item_Func_Repeat final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    // Reads the text once, doubles it up in place as often as that is sure to be right, and reads
    // it again only near the end of the buffer. REPEAT('ab', 3) with 6 bytes of buffer: the first
    // pass has room for 5 characters and makes 2 copies, the second reads 'a' into the last free
    // place, and the result is "ababa".
    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        size_t length = 0;
        // The count is read first. NULL, 0 and negative counts all become 0, so the loop is not
        // entered and the text stays unread.
        for (size_t count = LengthBound(Read(1, input).value_or(0)); count > 0;) {
            const TextBuffer room = buffer.subspan(length);
            const auto copy = ReadInto(0, input, room);
            if (!copy)
                return EndText(buffer, 0);
            // An empty copy would never advance `length`, and `CountEqualCopies` would divide by
            // its size.
            if (copy->empty())
                break;
            const size_t copies = std::min(count, CountEqualCopies(input, copy->size(), room.size() - 1));
            RepeatFront(room.first(copies * copy->size()), copy->size());
            length += copies * copy->size();
            // Once only the NUL still fits, the remaining copies are dropped.
            count = length + 1 < buffer.size() ? count - copies : 0;
        }
        return EndText(buffer, length);
    }

    // As in the buffer form, a count of 0 or less leaves the text unread, so that both forms agree on NULL.
    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const std::optional<int32_t> count = Read(1, input);
        if (count && *count <= 0)
            return std::string();
        // A NULL count leaves the text unread, and a copy that is present implies a count, which
        // makes `*count` valid below.
        const TextValue copy = count ? ReadValue(0, input, maxLength) : std::nullopt;
        if (!copy)
            return std::nullopt;
        // Multiplied in 64 bits before the cut. 'abc' five times with a limit of 7 gives 15, so a
        // text of 7 characters is made. A copy that was itself cut to the limit already fills the
        // result.
        const uint32_t length = LengthBound(static_cast<int64_t>(copy->size()) * *count);
        std::string text(CheckedLength(std::min(length, maxLength)), '\0');
        FillWith(text, *copy);
        return text;
    }

private:
    /// How often in a row the argument would give the same text. It may give another once `room` runs short.
    size_t CountEqualCopies(const MethodInput& input, size_t copyLength, size_t room) {
        // Items other than functions give the beginning of their text in a short buffer, so they
        // need room only for the copy just seen. A function has to have room for its full bound.
        const bool givesItsFront = Argument(0).GetKind() != ItemKind::kFunction;
        const size_t needed =
            std::max<size_t>(copyLength, givesItsFront ? 0 : Argument(0).GetLengthBound(input));
        // With a copy of 2, room for 9 and a function's bound of 4, the result is 3: the copies
        // start with 9, 7 and 5 characters of room, and a fourth would have 3. Below `needed`,
        // only the copy already read counts. `copyLength` must not be 0.
        return room >= needed ? (room - needed) / copyLength + 1 : 1;
    }

    uint32_t GetMaxLength(const MethodInput& input) override {
        // A signed and an unsigned 32-bit factor cannot overflow the 64-bit product; a negative
        // count ends as 0.
        return LengthBound(int64_t{Argument(1).GetLong(input)} * Argument(0).GetLengthBound(input));
    }

    // The count's value goes into the bound, not its length, so it has to be a literal; a fixed
    // length of its text would not be enough.
    void InitLength() override { SetLengthMode(Argument(1).IsConstant() && Argument(0).HasFixedLength()); }
};

class ENX_Item_Func_Space final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // `Limited` leaves room for the count and the NUL, hence the 1 taken off. A count of 5 in
        // a buffer of 4 gives 3 spaces; NULL and negative counts give none.
        const size_t length = Limited(buffer, LengthBound(Read(0, input).value_or(0))).size() - 1;
        std::fill_n(buffer.begin(), length, ' ');
        return EndText(buffer, length);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const std::optional<int32_t> count = Read(0, input);
        if (!count)
            return std::nullopt;
        return std::string(CheckedLength(std::min(LengthBound(*count), maxLength)), ' ');
    }

private:
    uint32_t GetMaxLength(const MethodInput& input) override {
        return LengthBound(Argument(0).GetLong(input));
    }
    // The bound is the argument's value, which is the same for all records only if it is a
    // literal.
    void InitLength() override { SetLengthMode(Argument(0).IsConstant()); }
};

/// INSERT(text, position, length, new text). Position and length mark a window, and the new text, cut to
/// its length, takes its place.
class ENX_Item_Func_Insert final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    // Works in place: the text is read into the buffer, the new text over the window, and the tail
    // is then moved up to it. INSERT('abcdef', 2, 3, 'XY') has its window at offset 1 with length
    // 3; 'ef' moves from 4 to 3, which gives "aXYef". As the new text is never longer than the
    // window, the result cannot outgrow the buffer.
    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadInto(0, input, buffer);
        if (!text)
            return EndText(buffer, 0);
        const std::optional<Window> window = ReadWindow(input, text->size());
        // A window that is missing without a NULL leaves the text unchanged, and it already stands
        // in the buffer.
        if (!window)
            return IsNull() ? 0 : text->size();

        // The new text's NUL may land on the first character of the tail.
        const size_t tail = window->offset + window->length;
        const char firstOfTail = buffer[tail];
        const auto inserted = ReadInto(3, input, buffer.subspan(window->offset, window->length + 1));
        if (!inserted)
            return 0;
        buffer[tail] = firstOfTail;
        const size_t newTail = window->offset + inserted->size();
        // The two ranges may overlap, which `memcpy` does not allow.
        std::memmove(&buffer[newTail], &buffer[tail], text->size() - tail);
        return EndText(buffer, newTail + text->size() - tail);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = ReadValue(0, input, maxLength);
        const std::optional<Window> window = text ? ReadWindow(input, text->size()) : std::nullopt;
        // No window has two meanings, and the null flag tells them apart: a NULL argument, or a
        // position or length that leaves the text as it is.
        if (!window)
            return IsNull() ? std::nullopt : std::move(text);
        const TextValue inserted = ReadValue(3, input, LengthBound(window->length));
        if (!inserted)
            return std::nullopt;
        // The offset lies inside a text of at most `maxLength` characters, so the result starts
        // within the limit that `AppendWithin` relies on.
        std::string result = text->substr(0, window->offset);
        AppendWithin(result, *inserted, maxLength);
        AppendWithin(result, std::string_view(*text).substr(window->offset + window->length), maxLength);
        return result;
    }

private:
    // `offset` counts from 0 and lies inside the text, and `offset + length` never passes its end.
    struct Window {
        size_t offset;
        size_t length;
    };

    /// Nothing for NULL, and when the window does not begin in the text.
    std::optional<Window> ReadWindow(const MethodInput& input, size_t textLength) {
        // Positions count from 1, so 0 can stand for NULL and negative positions as well. When the
        // position is outside the text, the length is not read, and its NULL does not count.
        const size_t position = LengthBound(Read(1, input).value_or(0));
        if (position == 0 || position > textLength)
            return std::nullopt;
        const int32_t length = Read(2, input).value_or(-1);
        if (length < 0)
            return std::nullopt;
        // Cuts the window at the end of the text: position 5 and length 9 in a text of 6 give
        // offset 4 and length 2.
        return Window{position - 1, std::min<size_t>(length, textLength - (position - 1))};
    }

    uint32_t GetMaxLength(const MethodInput& input) override {
        // A literal length is used by its value; otherwise the bound of the new text stands in for
        // it.
        const int64_t added = Argument(2).IsConstant() ? LengthBound(Argument(2).GetLong(input))
                                                       : Argument(3).GetLengthBound(input);
        return LengthBound(Argument(0).GetLengthBound(input) + added);
    }

    void InitLength() override {
        // The length argument needs no test, because `GetMaxLength` reads its value only when it
        // is a literal.
        SetLengthMode(Argument(0).HasFixedLength() && Argument(3).HasFixedLength());
    }
};

/// REPLACE(text, pattern, replacement), from the left and without overlap. The replacement is read only when
/// the pattern occurs.
class ENX_Item_Func_Replace final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    // Reads the text into the buffer first, so that it is already in place when the pattern does
    // not occur. Otherwise it is copied aside and the buffer is written anew from the front.
    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadInto(0, input, buffer);
        const auto wholePattern = text ? ReadWhole(1, input, mPattern) : std::nullopt;
        if (!wholePattern)
            return EndText(buffer, 0);
        const std::string_view pattern = UpToNul(*wholePattern);
        if (!Occurs(pattern, *text))
            return text->size();
        const auto replacement = ReadWhole(2, input, mReplacement);
        if (!replacement)
            return EndText(buffer, 0);

        // The output overwrites the buffer that `text` was read into, and a longer replacement
        // would run over characters not yet searched.
        const TextBuffer source = mSource.Reserve(text->size());
        std::string_view rest(source.data(), CopyText(*text, source));
        size_t length = 0;
        // Each round drops at least the pattern from `rest`, so the loop ends. REPLACE('aaa',
        // 'aa', 'b') writes "b", goes on with the last 'a', finds nothing more and gives "ba".
        for (size_t hit = rest.find(pattern); hit != kNowhere; hit = rest.find(pattern)) {
            length += CopyText(rest.substr(0, hit), buffer.subspan(length));
            length += CopyText(*replacement, buffer.subspan(length));
            // What the replacement pushes out of the buffer is lost to the search too.
            rest = rest.substr(hit + pattern.size(), buffer.size() - 1 - length);
        }
        return length + CopyText(rest, buffer.subspan(length));
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = ReadValue(0, input, maxLength);
        const TextValue wholePattern = text ? ReadValue(1, input, maxLength) : std::nullopt;
        if (!wholePattern)
            return std::nullopt;
        const std::string_view pattern = UpToNul(*wholePattern);
        if (!Occurs(pattern, *text))
            return text;
        const TextValue replacement = ReadValue(2, input, maxLength);
        if (!replacement)
            return std::nullopt;

        std::string result;
        std::string_view rest = *text;
        // The result is a string of its own, so the text can be searched where it is. Once the
        // limit is reached, further appends add nothing.
        for (size_t hit = rest.find(pattern); hit != kNowhere; hit = rest.find(pattern)) {
            AppendWithin(result, rest.substr(0, hit), maxLength);
            AppendWithin(result, *replacement, maxLength);
            rest.remove_prefix(hit + pattern.size());
        }
        AppendWithin(result, rest, maxLength);
        return result;
    }

private:
    static constexpr size_t kNowhere = std::string_view::npos;

    // An empty pattern would be found at offset 0 again and again without shortening the rest, so
    // it counts as not occurring.
    static bool Occurs(std::string_view pattern, std::string_view text) {
        return !pattern.empty() && text.find(pattern) != kNowhere;
    }

    /// It takes the pattern's true length: a bound in its place would undercount the occurrences.
    uint32_t GetMaxLength(const MethodInput& input) override {
        const uint64_t text = Argument(0).GetLengthBound(input);
        const uint64_t pattern = UpToNul(ReadWhole(1, input, mPattern).value_or("")).size();
        const uint64_t replacement = Argument(2).GetLengthBound(input);
        // Only a longer replacement adds to the bound. Text 10, pattern 2 and replacement 5 allow
        // 5 occurrences that add 3 each, so the bound is 25. If the replacement is shorter, the
        // text's bound stands, because the pattern may not occur at all.
        const uint64_t growth =
            pattern > 0 && replacement > pattern ? text / pattern * (replacement - pattern) : 0;
        return static_cast<uint32_t>(std::min<uint64_t>(text + growth, kNoLimit));
    }

    // The bound reads the pattern itself, which may differ from record to record.
    void InitLength() override { SetLengthMode(false); }

    // Source, pattern and replacement are in use at the same time, and `Reserve` ends the validity
    // of what its buffer held, so they cannot share one.
    ScratchText mSource;
    ScratchText mPattern;
    ScratchText mReplacement;
};

class ENX_Item_Func_Reverse final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // The result begins with the end of the text, so the whole of it is read aside first.
        // 'abcdef' in a buffer of 4 gives "fed".
        const std::string_view text = ReadWhole(0, input, mText).value_or("");
        const size_t length = std::min(text.size(), buffer.size() - 1);
        std::copy_n(text.rbegin(), length, buffer.begin());
        return EndText(buffer, length);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        // Here the cut comes before the reversal: 'abcdef' with a limit of 3 gives "cba".
        TextValue text = ReadValue(0, input, maxLength);
        if (text)
            std::reverse(text->begin(), text->end());
        return text;
    }

private:
    ScratchText mText;
};

// Maps the characters of its argument in place, one for one, so the length never changes.
template <char (*kMap)(char)>
class CaseItem final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // A NULL argument counts as length 0, and the NUL written at the front then stops
        // `MapUpToNul` at once.
        const size_t length = EndText(buffer, ReadInto(0, input, buffer).value_or("").size());
        MapUpToNul(buffer.data());
        return length;
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = ReadValue(0, input, maxLength);
        if (text)
            MapUpToNul(text->data());
        return text;
    }

private:
    // Needs a NUL to stop at, which a `std::string` has behind its last character. Characters
    // behind an earlier NUL stay unmapped, though they count in the length.
    static void MapUpToNul(char* text) {
        for (; *text != '\0'; ++text)
            *text = kMap(*text);
    }
};

using ENX_Item_Func_Upper = CaseItem<ToUpper>;
using ENX_Item_Func_Lower = CaseItem<ToLower>;

// The classes index their arguments without checking how many there are, so the counts here have
// to cover the highest index used: 3 in INSERT, 1 in REPEAT and 2 in REPLACE.
constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_Concat>("CONCAT", 0, ENX_Item_Func::kMaxArguments),
    Define<ENX_Item_Func_Insert>("INSERT", 4),
    Define<ENX_Item_Func_Lower>("LOWER"),
    Define<ENX_Item_Func_Repeat>("REPEAT", 2),
    Define<ENX_Item_Func_Replace>("REPLACE", 3),
    Define<ENX_Item_Func_Reverse>("REVERSE"),
    Define<ENX_Item_Func_Space>("SPACE"),
    Define<ENX_Item_Func_Upper>("UPPER"),
};

}  // namespace

// The table has static storage, so the span stays valid while the program runs.
std::span<const Function> BuildingFunctions() {
    return kFunctions;
}

}  // namespace quenlo
