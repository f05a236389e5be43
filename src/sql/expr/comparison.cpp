/*
 * Builds the item for a comparison and evaluates it. Make looks at the operands once, when the
 * item is built, and picks a way to compare; ComparisonItem joins that way with one relation. On
 * evaluation GetLong asks ReadKey for the sides and applies the relation to the two keys. The ways
 * to compare differ in their keys, so the ordering of the keys has to match that of the values.
 */
#include "sql/expr/comparison.h"

#include <functional>
#include <utility>

#include "core/base/error.h"
#include "core/text/ascii.h"
#include "sql/expr/field_item.h"
#include "sql/expr/function_item.h"

namespace quenlo {
namespace {

/// The type of the field that `item` reads; `kUnknown` when it is no field item.
FieldType FieldTypeOf(const ENX_Item& item) {
    // The cast is valid only for a field item, so the kind is tested first.
    return item.GetKind() == ItemKind::kField ? static_cast<const ENX_Item_Field&>(item).GetFieldType()
                                              : FieldType::kUnknown;
}

// The ways to compare. Each gives, by `ReadKey`, what stands for an operand, or nothing for NULL.

template <class Number>
class NumberOrder : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

protected:
    std::optional<Number> ReadKey(size_t side, const MethodInput& input) { return Read<Number>(side, input); }
};

/// For integers that may not fit 32 bits.
class WideOrder : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

protected:
    /// The first member tells a value that is not negative. Within each half the bits order as the values.
    std::optional<std::pair<bool, uint64_t>> ReadKey(size_t side, const MethodInput& input) {
        const std::optional<int64_t> value = Read<int64_t>(side, input);
        if (!value)
            return std::nullopt;
        // -1 becomes (false, 2^64 - 1) and 5 becomes (true, 5), so -1 is the lesser. An unsigned
        // 64 bit field with 2^64 - 1 also arrives as -1, but its type makes the first member true,
        // which puts it above 5.
        return std::pair(*value >= 0 || FieldTypeOf(Argument(side)) == FieldType::kULLong,
                         static_cast<uint64_t>(*value));
    }
};

/// For two Date fields or two DateTime fields.
class CalendarOrder : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

protected:
    std::optional<std::pair<int32_t, uint32_t>> ReadKey(size_t side, const MethodInput& input) {
        // The cast relies on AreDatesOfOneType, by which Make chooses this order only for two
        // fields of the same calendar type.
        const auto value = static_cast<ENX_Item_StringField&>(Argument(side)).GetDateTime(input);
        // The value does not come through Read, so whether it is NULL is recorded here.
        SetNull(!value);
        if (!value)
            return std::nullopt;
        // The dates decide first, and the times only between equal dates.
        return std::pair(static_cast<int32_t>(value->date), value->time);
    }
};

/// For two texts of fixed length, which it reads into buffers of its own. A NUL ends a text.
class ENX_Item_Func_Cmp_Str : public ENX_Item_Func_Cmp {
public:
    explicit ENX_Item_Func_Cmp_Str(Arguments operands) : ENX_Item_Func_Cmp(std::move(operands)) {
        // The space is reserved once, from each operand's length bound, which is why Make uses
        // this order only when both lengths are fixed.
        for (size_t side = 0; side < 2; ++side)
            mBuffers[side].Reserve(Argument(side).GetLengthBound({}));
    }

protected:
    std::optional<std::string_view> ReadKey(size_t side, const MethodInput& input) {
        // The key is a view that may lie in the buffer, so each side has its own: reading the
        // right text must not overwrite the left one, which is still to be compared.
        const std::optional<std::string_view> text = ReadWhole(side, input, mBuffers[side]);
        return text ? std::optional(UpToNul(*text)) : std::nullopt;
    }

private:
    ScratchText mBuffers[2];
};

/// For texts of any length.
class TextOrder : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

protected:
    TextValue ReadKey(size_t side, const MethodInput& input) {
        TextValue text = ReadValue(side, input);
        // A text of "ab", a NUL and "c" therefore equals "ab", just as in the order for fixed
        // lengths.
        if (text)
            text->resize(UpToNul(*text).size());
        return text;
    }
};

template <class Order, class Holds>
class ComparisonItem final : public Order {
public:
    using Order::Order;

    /// The same relation in another way to compare.
    template <class OtherOrder>
    using In = ComparisonItem<OtherOrder, Holds>;

    int32_t GetLong(const MethodInput& input) override {
        const auto left = this->ReadKey(0, input);
        // The right side is not read after a NULL on the left. In CalendarOrder a value on the
        // right would clear the null state that the left has just set.
        if (!left)
            return 0;
        const auto right = this->ReadKey(1, input);
        // A NULL on the right gives 0, and so does a relation that does not hold; only the null
        // state tells them apart.
        return right && Holds()(*left, *right);
    }
};

using ENX_Item_Func_Equal_Int = ComparisonItem<NumberOrder<int32_t>, std::equal_to<>>;
using ENX_Item_Func_Less_Int = ComparisonItem<NumberOrder<int32_t>, std::less<>>;
using ENX_Item_Func_Greater_Int = ComparisonItem<NumberOrder<int32_t>, std::greater<>>;
using ENX_Item_Func_LessEqual_Int = ComparisonItem<NumberOrder<int32_t>, std::less_equal<>>;
using ENX_Item_Func_GreaterEqual_Int = ComparisonItem<NumberOrder<int32_t>, std::greater_equal<>>;
using ENX_Item_Func_NotEqual_Int = ComparisonItem<NumberOrder<int32_t>, std::not_equal_to<>>;

using ENX_Item_Func_Equal_Double = ComparisonItem<NumberOrder<double>, std::equal_to<>>;
using ENX_Item_Func_Less_Double = ComparisonItem<NumberOrder<double>, std::less<>>;
using ENX_Item_Func_Greater_Double = ComparisonItem<NumberOrder<double>, std::greater<>>;
using ENX_Item_Func_LessEqual_Double = ComparisonItem<NumberOrder<double>, std::less_equal<>>;
using ENX_Item_Func_GreaterEqual_Double = ComparisonItem<NumberOrder<double>, std::greater_equal<>>;
using ENX_Item_Func_NotEqual_Double = ComparisonItem<NumberOrder<double>, std::not_equal_to<>>;

using ENX_Item_Func_Equal_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::equal_to<>>;
using ENX_Item_Func_Less_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::less<>>;
using ENX_Item_Func_Greater_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::greater<>>;
using ENX_Item_Func_LessEqual_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::less_equal<>>;
using ENX_Item_Func_GreaterEqual_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::greater_equal<>>;
using ENX_Item_Func_NotEqual_Str = ComparisonItem<ENX_Item_Func_Cmp_Str, std::not_equal_to<>>;

using ENX_Item_Func_Equal_Text = ComparisonItem<TextOrder, std::equal_to<>>;
using ENX_Item_Func_Less_Text = ComparisonItem<TextOrder, std::less<>>;
using ENX_Item_Func_Greater_Text = ComparisonItem<TextOrder, std::greater<>>;
using ENX_Item_Func_LessEqual_Text = ComparisonItem<TextOrder, std::less_equal<>>;
using ENX_Item_Func_GreaterEqual_Text = ComparisonItem<TextOrder, std::greater_equal<>>;
using ENX_Item_Func_NotEqual_Text = ComparisonItem<TextOrder, std::not_equal_to<>>;

bool IsWide(const ENX_Item& operand) {
    const FieldType type = FieldTypeOf(operand);
    // kULong counts as wide because an unsigned value may exceed 2147483647, the largest that a
    // signed 32 bit read can give.
    return type == FieldType::kULong || type == FieldType::kLLong || type == FieldType::kULLong;
}

bool AreDatesOfOneType(const ENX_Item& left, const ENX_Item& right) {
    const FieldType type = FieldTypeOf(left);
    return (type == FieldType::kDate || type == FieldType::kDateTime) && type == FieldTypeOf(right);
}

template <class Int, class Double, class Str, class Text>
ItemPtr Make(ItemPtr leftOperand, ItemPtr rightOperand) {
    // The references stay valid through the moves below: moving a pointer leaves the item at its
    // address, and `operands` keeps it alive until the choice is made.
    ENX_Item& left = *leftOperand;
    ENX_Item& right = *rightOperand;
    Arguments operands = MakeArguments(std::move(leftOperand), std::move(rightOperand));

    const ResultKind kind = ENX_ResultKind(left.GetResultKind(), right.GetResultKind());
    // Tested before the width, so that a wide integer against a double is compared as doubles.
    if (kind == ResultKind::kDouble)
        return std::make_unique<Double>(std::move(operands));
    // Has to precede the plain integer test, which such a pair could also pass and then be read in
    // 32 bits. `In` keeps the relation of `Int` and changes only the order:
    // ENX_Item_Func_Equal_Int becomes std::equal_to<> over WideOrder.
    if (IsWide(left) || IsWide(right))
        return std::make_unique<typename Int::template In<WideOrder>>(std::move(operands));
    if (kind == ResultKind::kInteger)
        return std::make_unique<Int>(std::move(operands));
    if (AreDatesOfOneType(left, right))
        return std::make_unique<typename Int::template In<CalendarOrder>>(std::move(operands));
    if (left.HasFixedLength() && right.HasFixedLength())
        return std::make_unique<Str>(std::move(operands));
    return std::make_unique<Text>(std::move(operands));
}

}  // namespace

ItemPtr ENX_MakeComparison(ItemPtr left, ItemPtr right, FormulaToken comparison) {
    // Make dereferences both operands, so they have to be checked before it runs.
    Require(left && right, ErrorCode::kSyntax);
    switch (comparison) {
        case FormulaToken::kEqual:
            // The four items must share one relation and stand in the order Int, Double, Str,
            // Text; a mix-up would still compile.
            return Make<ENX_Item_Func_Equal_Int, ENX_Item_Func_Equal_Double, ENX_Item_Func_Equal_Str,
                        ENX_Item_Func_Equal_Text>(std::move(left), std::move(right));
        case FormulaToken::kLess:
            return Make<ENX_Item_Func_Less_Int, ENX_Item_Func_Less_Double, ENX_Item_Func_Less_Str,
                        ENX_Item_Func_Less_Text>(std::move(left), std::move(right));
        case FormulaToken::kGreater:
            return Make<ENX_Item_Func_Greater_Int, ENX_Item_Func_Greater_Double, ENX_Item_Func_Greater_Str,
                        ENX_Item_Func_Greater_Text>(std::move(left), std::move(right));
        case FormulaToken::kLessEqual:
            return Make<ENX_Item_Func_LessEqual_Int, ENX_Item_Func_LessEqual_Double,
                        ENX_Item_Func_LessEqual_Str, ENX_Item_Func_LessEqual_Text>(std::move(left),
                                                                                   std::move(right));
        case FormulaToken::kGreaterEqual:
            return Make<ENX_Item_Func_GreaterEqual_Int, ENX_Item_Func_GreaterEqual_Double,
                        ENX_Item_Func_GreaterEqual_Str, ENX_Item_Func_GreaterEqual_Text>(std::move(left),
                                                                                         std::move(right));
        case FormulaToken::kNotEqual:
            return Make<ENX_Item_Func_NotEqual_Int, ENX_Item_Func_NotEqual_Double, ENX_Item_Func_NotEqual_Str,
                        ENX_Item_Func_NotEqual_Text>(std::move(left), std::move(right));
        default: Throw(ErrorCode::kSyntax);
    }
}

}  // namespace quenlo
