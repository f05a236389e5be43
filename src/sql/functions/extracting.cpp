// The functions that take a part of a text. A count or position out of range gives the empty text, not NULL.

#include <algorithm>

#include "core/text/text_helpers.h"
#include "sql/expr/logic.h"
#include "sql/functions/byte_run.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

/// A part of the first argument.
class ExtractItem : public ENX_Item_Func_String {
public:
    using ENX_Item_Func_String::ENX_Item_Func_String;

protected:
    /// How much of the text to ask for to get its first `length` characters. Only a field or a literal is
    /// sure to give its beginning when it is asked for less than all.
    uint32_t LengthToAsk(int64_t length) const {
        return Argument(0).GetKind() == ItemKind::kFunction ? kNoLimit : LengthBound(length);
    }

    /// At least the first `length` characters of the text, as far as it has them; empty for NULL.
    std::string_view ReadFront(const MethodInput& input, int64_t length) {
        const uint32_t bound = std::min(Argument(0).GetLengthBound(input), LengthToAsk(length));
        return ReadInto(0, input, mText.Reserve(bound)).value_or("");
    }

    std::optional<std::string_view> ReadText(const MethodInput& input) { return ReadWhole(0, input, mText); }

    /// The result when a number has settled it: NULL if that number was, else the empty text.
    TextValue NullOrEmpty() const { return IsNull() ? std::nullopt : TextValue(""); }

private:
    ScratchText mText;
};

/// A function of a text and a count.
class CountedExtractItem : public ExtractItem {
public:
    using ExtractItem::ExtractItem;

private:
    uint32_t GetMaxLength(const MethodInput& input) final {
        const uint32_t count = Argument(1).IsConstant() ? LengthBound(Argument(1).GetLong(input)) : kNoLimit;
        return std::min(Argument(0).GetLengthBound(input), count);
    }
};

class ENX_Item_Func_Left final : public CountedExtractItem {
public:
    using CountedExtractItem::CountedExtractItem;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const int32_t count = Read(1, input).value_or(-1);
        if (count < 0)
            return EndText(buffer, 0);
        const TextBuffer room = Limited(buffer, count);
        return CopyText(ReadFront(input, LengthBound(room.size() - 1)), room);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const int32_t count = Read(1, input).value_or(-1);
        if (count < 0)
            return NullOrEmpty();
        return ReadValue(0, input, std::min<uint32_t>(count, maxLength));
    }
};

/// Where there is no room for all, it keeps the end.
class ENX_Item_Func_Right final : public CountedExtractItem {
public:
    using CountedExtractItem::CountedExtractItem;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadText(input);
        return CopyText(text ? EndOf(*text, input, buffer.size() - 1) : "", buffer);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const TextValue text = ReadValue(0, input);
        const std::string_view end = text ? EndOf(*text, input, maxLength) : "";
        return IsNull() ? std::nullopt : TextValue(end);
    }

private:
    std::string_view EndOf(std::string_view text, const MethodInput& input, size_t maxLength) {
        const size_t count = LengthBound(Read(1, input).value_or(0));
        return text.substr(text.size() - std::min({count, maxLength, text.size()}));
    }
};

/// SUBSTR(text, position[, length]).
class ENX_Item_Func_SubStr final : public ExtractItem {
public:
    using ExtractItem::ExtractItem;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const std::optional<Range> range = ReadRange(input, buffer.size() - 1);
        if (!range)
            return EndText(buffer, 0);
        return CopyText(range->Of(ReadFront(input, int64_t{range->offset} + range->length)), buffer);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const std::optional<Range> range = ReadRange(input, maxLength);
        if (!range)
            return NullOrEmpty();
        const TextValue text = ReadValue(0, input);
        return text ? TextValue(range->Of(*text)) : std::nullopt;
    }

private:
    struct Range {
        uint32_t offset;
        uint32_t length;

        std::string_view Of(std::string_view text) const {
            return text.substr(std::min<size_t>(offset, text.size()), length);
        }
    };

    bool HasLength() const { return GetArgumentCount() > 2; }

    /// Nothing when the position or the length is NULL or below 1.
    std::optional<Range> ReadRange(const MethodInput& input, size_t maxLength) {
        const int32_t position = Read(1, input).value_or(0);
        if (position < 1)
            return std::nullopt;
        const int32_t length = HasLength() ? Read(2, input).value_or(0) : INT32_MAX;
        if (length < 1)
            return std::nullopt;
        return Range{LengthBound(position - 1), static_cast<uint32_t>(std::min<size_t>(length, maxLength))};
    }

    uint32_t GetMaxLength(const MethodInput& input) override {
        const std::optional<Range> range = ReadRange(input, kNoLimit);
        if (!range)
            return 0;
        return std::min(LengthBound(int64_t{Argument(0).GetLengthBound(input)} - range->offset),
                        range->length);
    }

    void InitLength() override {
        SetLengthMode(Argument(0).HasFixedLength() && Argument(1).IsConstant() &&
                      (!HasLength() || Argument(2).IsConstant()));
    }
};

/// Splits a text behind its leading run of the bytes of a set. NOT in front of the set stands for all other
/// bytes.
class SplitItem : public ExtractItem {
public:
    explicit SplitItem(Arguments arguments) : SplitItem(TakeNot(arguments[1]), arguments) {}

protected:
    /// The length of the run; nothing for a NULL set.
    std::optional<size_t> MeasureRun(std::string_view text, const MethodInput& input) {
        const auto set = ReadWhole(1, input, mSet);
        return set ? std::optional(LeadingRun(text, *set, mComplement)) : std::nullopt;
    }

    /// The same for the form that makes its own strings.
    std::optional<size_t> MeasureRunOfValue(const TextValue& text, const MethodInput& input) {
        const TextValue set = text ? ReadValue(1, input) : std::nullopt;
        return set ? std::optional(LeadingRun(*text, *set, mComplement)) : std::nullopt;
    }

private:
    SplitItem(bool complement, Arguments& arguments)
        : ExtractItem(std::move(arguments)), mComplement(complement) {}

    static bool TakeNot(ItemPtr& set) {
        auto* negation = dynamic_cast<ENX_Item_Func_Cmp_Not*>(set.get());
        if (!negation)
            return false;
        set = negation->ReleaseOperand();
        return true;
    }

    bool mComplement;
    ScratchText mSet;
};

class ENX_Item_Func_Head final : public SplitItem {
public:
    using SplitItem::SplitItem;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadInto(0, input, Limited(buffer, Argument(0).GetLengthBound(input)));
        if (!text)
            return EndText(buffer, 0);
        const std::optional<size_t> run = MeasureRun(*text, input);
        return run ? EndText(buffer, *run) : 0;
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const TextValue text = ReadValue(0, input, maxLength);
        const std::optional<size_t> run = MeasureRunOfValue(text, input);
        return run ? TextValue(text->substr(0, *run)) : std::nullopt;
    }
};

class ENX_Item_Func_Tail final : public SplitItem {
public:
    using SplitItem::SplitItem;

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const auto text = ReadText(input);
        const std::optional<size_t> run = text ? MeasureRun(*text, input) : std::nullopt;
        return CopyText(run ? text->substr(*run) : "", buffer);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const TextValue text = ReadValue(0, input, maxLength);
        const std::optional<size_t> run = MeasureRunOfValue(text, input);
        return run ? TextValue(text->substr(*run)) : std::nullopt;
    }
};

constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_Head>("HEAD", 2),   Define<ENX_Item_Func_Left>("LEFT", 2),
    Define<ENX_Item_Func_Right>("RIGHT", 2), Define<ENX_Item_Func_SubStr>("SUBSTR", 2, 3),
    Define<ENX_Item_Func_Tail>("TAIL", 2),
};

}  // namespace

std::span<const Function> ExtractingFunctions() {
    return kFunctions;
}

}  // namespace quenlo
