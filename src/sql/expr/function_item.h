#pragma once

// The base of all items with arguments, and the bases of the three families. A member of a family computes
// its value in one form, and the base derives the others.

#include <optional>
#include <string_view>
#include <vector>

#include "sql/expr/item.h"
#include "sql/expr/scratch_text.h"

namespace quenlo {

/// A null entry is a missing operand.
using Arguments = std::vector<ItemPtr>;

template <class... Items>
Arguments MakeArguments(Items... items) {
    Arguments arguments;
    (arguments.push_back(std::move(items)), ...);
    return arguments;
}

/// An operator or a function. It owns its arguments, which count from 0.
class ENX_Item_Func : public ENX_Item {
public:
    static constexpr size_t kMaxArguments = UINT16_MAX;

    /// The empty item takes the place of each missing argument.
    explicit ENX_Item_Func(Arguments arguments, ResultKind resultKind = ResultKind::kUndecided);

    bool IsChanged(const FieldTable& liveTable) final;
    bool UsesField(const KRT_BaseField& field) final;
    uint32_t GetHeight() const final { return mHeight; }

protected:
    size_t GetArgumentCount() const { return mArguments.size(); }
    ENX_Item& Argument(size_t index) const { return *mArguments[index]; }
    ItemPtr ReleaseArgument(size_t index) { return std::move(mArguments[index]); }
    bool AllArgumentsHaveFixedLength() const;

    // Each of these evaluates an argument, makes its null flag this item's, and gives nothing for NULL.

    template <class Number = int32_t>
    std::optional<Number> Read(size_t index, const MethodInput& input) {
        return Unless(index, Argument(index).Get<Number>(input));
    }

    /// Has the argument write into `buffer`, where even a NULL may leave a text.
    std::optional<std::string_view> ReadInto(size_t index, const MethodInput& input, TextBuffer buffer) {
        return Unless(index, std::string_view(buffer.data(), Argument(index).GetString(input, buffer)));
    }

    /// The argument's whole text, which lies in `scratch`.
    std::optional<std::string_view> ReadWhole(size_t index, const MethodInput& input, ScratchText& scratch) {
        return ReadInto(index, input, scratch.Reserve(Argument(index).GetLengthBound(input)));
    }

    /// The first `maxLength` characters of the argument's whole text.
    TextValue ReadValue(size_t index, const MethodInput& input, uint32_t maxLength = kNoLimit);

private:
    template <class Value>
    std::optional<Value> Unless(size_t nullArgument, Value value) {
        SetNull(Argument(nullArgument).IsNull());
        return IsNull() ? std::nullopt : std::optional<Value>(value);
    }

    Arguments mArguments;
    uint32_t mHeight = 1;
};

/// Its members supply `GetLong`, and `GetLLong` when they can compute in 64 bits.
class ENX_Item_Func_Int : public ENX_Item_Func {
public:
    explicit ENX_Item_Func_Int(Arguments arguments);

    int64_t GetLLong(const MethodInput& input) override { return GetLong(input); }
    double GetDouble(const MethodInput& input) final { return static_cast<double>(GetLLong(input)); }
    size_t GetString(const MethodInput& input, TextBuffer buffer) final;
};

/// An integer function whose value is 1 or 0.
class ENX_Item_Func_Cmp : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;
};

/// Its members supply `GetDouble`, which the integer forms cut toward zero.
class ENX_Item_Func_Double : public ENX_Item_Func {
public:
    explicit ENX_Item_Func_Double(Arguments arguments);

    int32_t GetLong(const MethodInput& input) override;
    int64_t GetLLong(const MethodInput& input) override;
    size_t GetString(const MethodInput& input, TextBuffer buffer) final;
};

/// Its members supply the two text forms. As a number the text is the decimal one that it begins with. The
/// length is that of the first argument unless a member says otherwise.
class ENX_Item_Func_String : public ENX_Item_Func {
public:
    explicit ENX_Item_Func_String(Arguments arguments)
        : ENX_Item_Func(std::move(arguments), ResultKind::kText) {}

    int32_t GetLong(const MethodInput& input) final;
    int64_t GetLLong(const MethodInput& input) final;
    double GetDouble(const MethodInput& input) final;

protected:
    uint32_t GetMaxLength(const MethodInput& input) override { return Argument(0).GetLengthBound(input); }
    void InitLength() override { SetLengthMode(Argument(0).HasFixedLength()); }
};

}  // namespace quenlo
