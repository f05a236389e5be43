// The functions that pad and trim the ends of a text. Only the byte 0x20 is trimmed.

#include <algorithm>

#include "core/text/text_helpers.h"
#include "sql/functions/fill.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

// Trim tests for the opposite side, so that kBoth takes both of its steps.
enum class Side : uint8_t { kLeft, kRight, kBoth };

/// (text, count, pad): pads up to the count, and never shortens. A count below 1 gives the empty text.
template <Side kSide>
class PadItem final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const int32_t count = Read(1, input).value_or(0);
        if (count < 1)
            return EndText(buffer, 0);
        // RPAD keeps the beginning of the text, and asks for no more than it has room for.
        const size_t room = kSide == Side::kLeft ? kNoLimit : buffer.size() - 1;
        const auto text =
            ReadInto(0, input, mText.Reserve(std::min<size_t>(Argument(0).GetLengthBound(input), room)));
        const auto pad = text ? ReadWhole(2, input, mPad) : std::nullopt;
        return pad ? Write(*text, count, *pad, buffer) : EndText(buffer, 0);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const int32_t wanted = Read(1, input).value_or(0);
        // A null count has become 0 by now, so IsNull has to tell it from a real count below 1:
        // the first gives null, the second the empty text.
        if (wanted < 1)
            return IsNull() ? std::nullopt : TextValue("");
        const uint32_t count = std::min<uint32_t>(wanted, maxLength);
        const TextValue text = ReadValue(0, input);
        const TextValue pad =
            text ? ReadValue(2, input, static_cast<uint32_t>(count - text->size() + 1)) : std::nullopt;
        // A null pad makes the result null even when the text is long enough to need no padding.
        if (!pad)
            return std::nullopt;
        // A text of 5 bytes with a count of 3 stays at 5. A text of 2 with a count of 5 and an
        // empty pad stays at 2, as there is nothing to fill with.
        const size_t length = std::max<size_t>(text->size(), pad->empty() ? 0 : count);
        std::string padded(CheckedLength(std::min<size_t>(length, maxLength)), '\0');
        // The span takes in the string's terminating null byte, because Write keeps one byte back;
        // without the + 1 the padding would come out a byte short.
        Write(*text, count, *pad, {padded.data(), padded.size() + 1});
        return padded;
    }

private:
    /// In a short buffer it is the padding that gives way.
    static size_t Write(std::string_view text, size_t count, std::string_view pad, TextBuffer buffer) {
        // One byte is kept for the end of the text, so the buffer must not be empty, or the size
        // would wrap. LPAD of "7" to 3 with "0" has 2 bytes missing: the text goes to offset 2,
        // the fill to 0, which gives "007". A buffer of 3 bytes lowers the count to 2 and gives
        // "07".
        count = std::min(count, buffer.size() - 1);
        // The sizes are compared first, since the subtraction would wrap for a text longer than
        // the count.
        const size_t missing = pad.empty() || text.size() >= count ? 0 : count - text.size();
        const size_t length = CopyText(text, buffer.subspan(kSide == Side::kLeft ? missing : 0));
        FillWith(buffer.subspan(kSide == Side::kLeft ? 0 : length, missing), pad);
        return EndText(buffer, length + missing);
    }

    uint32_t GetMaxLength(const MethodInput& input) override {
        return std::max(Argument(0).GetLengthBound(input), LengthBound(Argument(1).GetLong(input)));
    }

    void InitLength() override { SetLengthMode(Argument(1).IsConstant() && Argument(0).HasFixedLength()); }

    ScratchText mText;
    ScratchText mPad;
};

using ENX_Item_Func_LPad = PadItem<Side::kLeft>;
using ENX_Item_Func_RPad = PadItem<Side::kRight>;

template <Side kSide>
class TrimItem final : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // Leading spaces take no room, so a text that loses them is read whole.
        if constexpr (kSide == Side::kRight)
            return EndText(buffer, Trim(ReadInto(0, input, buffer).value_or(""), kNoLimit).size());
        else
            return CopyText(Trim(ReadWhole(0, input, mText).value_or(""), buffer.size() - 1), buffer);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const TextValue text = ReadValue(0, input, maxLength);
        return text ? TextValue(Trim(*text, kNoLimit)) : std::nullopt;
    }

private:
    static std::string_view Trim(std::string_view text, size_t maxLength) {
        // For a text of spaces alone the search gives npos; remove_prefix must not get more than
        // the size.
        if (kSide != Side::kRight)
            text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        // The cut comes between the two steps, so that spaces it lays bare are trimmed too: with
        // kBoth and a limit of 4, "  ab  cd" becomes "ab  cd", then "ab  ", then "ab".
        text = text.substr(0, maxLength);
        // When nothing but spaces is left, npos + 1 wraps to 0 and the result is empty.
        return kSide == Side::kLeft ? text : text.substr(0, text.find_last_not_of(' ') + 1);
    }

    ScratchText mText;
};

using ENX_Item_Func_LTrim = TrimItem<Side::kLeft>;
using ENX_Item_Func_RTrim = TrimItem<Side::kRight>;
using ENX_Item_Func_Trim = TrimItem<Side::kBoth>;

constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_LPad>("LPAD", 3), Define<ENX_Item_Func_LTrim>("LTRIM"),
    Define<ENX_Item_Func_RPad>("RPAD", 3), Define<ENX_Item_Func_RTrim>("RTRIM"),
    Define<ENX_Item_Func_Trim>("TRIM"),
};

}  // namespace

// The table has static storage, so the span stays valid while the program runs.
std::span<const Function> PaddingFunctions() {
    return kFunctions;
}

}  // namespace quenlo
