// The functions that measure texts. They count bytes, and a NUL ends a text.

#include "sql/functions/byte_run.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

class ENX_Item_Func_Length final : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;

    int32_t GetLong(const MethodInput& input) override {
        // The whole text is read and then cut at its first NUL. NULL counts as the empty text and
        // gives 0, with the null flag left set.
        return static_cast<int32_t>(UpToNul(ReadWhole(0, input, mText).value_or("")).size());
    }

private:
    ScratchText mText;
};

/// LOCATE(needle, text[, start]): the position from 1, or 0.
class ENX_Item_Func_Locate final : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;

    // The two widths differ in how the start is read; the position itself is computed in 32 bits.
    int32_t GetLong(const MethodInput& input) override { return Compute<int32_t>(input); }
    int64_t GetLLong(const MethodInput& input) override { return Compute<int64_t>(input); }

private:
    template <class Integer>
    int32_t Compute(const MethodInput& input) {
        const auto start =
            static_cast<int32_t>(GetArgumentCount() > 2 ? Read<Integer>(2, input).value_or(-1) : 1);
        // A NULL start has become -1 and leaves here with its null flag set. A negative start
        // leaves here too, before a text is read, and gives 0.
        if (start < 0)
            return 0;
        const auto needle = ReadWhole(0, input, mNeedle);
        const auto text = needle ? ReadWhole(1, input, mText) : std::nullopt;
        // A start of 0 is checked after the texts have been read, so a NULL among them still makes
        // the result NULL.
        if (!text || start == 0)
            return 0;
        // The position counts from the beginning of the text, not from the start: LOCATE('b',
        // 'abcb', 3) searches from offset 2, finds offset 3 and gives 4. An empty needle is found
        // at the start itself, unless that lies beyond the end.
        const size_t offset = UpToNul(*text).find(UpToNul(*needle), start - 1);
        return offset == std::string_view::npos ? 0 : static_cast<int32_t>(offset) + 1;
    }

    // Two buffers, because both texts are in use at once during the search.
    ScratchText mNeedle;
    ScratchText mText;
};

// Without the complement it counts the leading bytes that are in the set, with it those that are
// not.
template <bool kComplement>
class RunLengthItem final : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;

    int32_t GetLong(const MethodInput& input) override {
        const auto text = ReadWhole(0, input, mText);
        // The set is read just for a text that is not NULL, so that this second read cannot
        // replace the null flag of the first.
        const auto set = text ? ReadWhole(1, input, mSet) : std::nullopt;
        return set ? static_cast<int32_t>(LeadingRun(*text, *set, kComplement)) : 0;
    }

private:
    ScratchText mText;
    ScratchText mSet;
};

using ENX_Item_Func_StrSpn = RunLengthItem<false>;
using ENX_Item_Func_StrcSpn = RunLengthItem<true>;

constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_Length>("LENGTH"),
    Define<ENX_Item_Func_Locate>("LOCATE", 2, 3),
    Define<ENX_Item_Func_StrcSpn>("STRCSPN", 2),
    Define<ENX_Item_Func_StrSpn>("STRSPN", 2),
};

}  // namespace

std::span<const Function> MeasuringFunctions() {
    return kFunctions;
}

}  // namespace quenlo
