#pragma once

// The arithmetic operators. They compute in the width that they are asked for, whatever their operands are,
// and integers wrap around.

#include <cmath>
#include <concepts>
#include <limits>

#include "sql/expr/function_item.h"

namespace quenlo {

/// `value` in a type whose overflow is defined.
template <class Number>
constexpr auto Wrapping(Number value) {
    if constexpr (std::integral<Number>)
        return static_cast<std::make_unsigned_t<Number>>(value);
    else
        return value;
}

struct Sum {
    template <class Number>
    static Number Of(Number a, Number b) {
        return static_cast<Number>(Wrapping(a) + Wrapping(b));
    }
};

struct Difference {
    template <class Number>
    static Number Of(Number a, Number b) {
        return static_cast<Number>(Wrapping(a) - Wrapping(b));
    }
};

struct Product {
    template <class Number>
    static Number Of(Number a, Number b) {
        return static_cast<Number>(Wrapping(a) * Wrapping(b));
    }
};

// A divisor of 0 gives 0. One of -1 is kept from the processor, which traps on the smallest integer.

struct Quotient {
    template <class Number>
    static Number Of(Number a, Number b) {
        if (b == 0)
            return 0;
        return b == -1 ? Product::Of(a, b) : a / b;
    }
};

struct Remainder {
    template <class Number>
    static Number Of(Number a, Number b) {
        if constexpr (std::integral<Number>)
            return b == 0 || b == -1 ? 0 : a % b;
        else
            return b == 0 ? 0 : std::fmod(a, b);
    }
};

/// The count is taken modulo the width. The right shift keeps the sign.
template <bool kLeft>
struct Shifted {
    template <std::integral Integer>
    static Integer Of(Integer value, Integer count) {
        const Integer bits = count & std::numeric_limits<Integer>::digits;
        return kLeft ? value << bits : value >> bits;
    }
};

/// Applies `Operation` to two arguments in either integer width. The second is not read after a NULL.
template <class Base, class Operation>
class BinaryItem : public Base {
public:
    using Base::Base;

    int32_t GetLong(const MethodInput& input) final { return Compute<int32_t>(input); }
    int64_t GetLLong(const MethodInput& input) final { return Compute<int64_t>(input); }

protected:
    template <class Number>
    Number Compute(const MethodInput& input) {
        const auto left = this->template Read<Number>(0, input);
        if (!left)
            return 0;
        const auto right = this->template Read<Number>(1, input);
        return right ? Operation::Of(*left, *right) : 0;
    }
};

/// Its text is that of the double, also over integers.
template <class Operation>
class ENX_Item_Func_Oper final : public BinaryItem<ENX_Item_Func_Double, Operation> {
public:
    explicit ENX_Item_Func_Oper(Arguments operands)
        : BinaryItem<ENX_Item_Func_Double, Operation>(std::move(operands)) {
        this->SetResultKind(ResultKind::kUndecided);
    }

    double GetDouble(const MethodInput& input) override { return this->template Compute<double>(input); }
};

using ENX_Item_Func_Plus = ENX_Item_Func_Oper<Sum>;
using ENX_Item_Func_Minus = ENX_Item_Func_Oper<Difference>;
using ENX_Item_Func_Mult = ENX_Item_Func_Oper<Product>;
using ENX_Item_Func_Div = ENX_Item_Func_Oper<Quotient>;
using ENX_Item_Func_Mod = ENX_Item_Func_Oper<Remainder>;
using ENX_Item_Func_ShiftLeft = BinaryItem<ENX_Item_Func_Int, Shifted<true>>;
using ENX_Item_Func_ShiftRight = BinaryItem<ENX_Item_Func_Int, Shifted<false>>;

/// The prefix minus. It goes through a double in every width, and never gives a negative zero.
class ENX_Item_Func_Neg final : public ENX_Item_Func_Double {
public:
    using ENX_Item_Func_Double::ENX_Item_Func_Double;

    double GetDouble(const MethodInput& input) override { return 0.0 - Read<double>(0, input).value_or(0); }
};

}  // namespace quenlo
