// The numeric functions. Each is NULL when an argument is.

#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/start_up.h"
#include "sql/expr/arithmetic.h"
#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

bool Anywhere(double /*x*/) {
    return true;
}

// NaN belongs to both domains: it gives NaN, not NULL.

bool NotNegative(double x) {
    // Comparisons with NaN are false, so the negated form lets it through where x >= 0 would not.
    return !(x < 0);
}

// Leaves out zero as well, so LOG and LOG10 of 0 are NULL instead of minus infinity.
bool Positive(double x) {
    return !(x <= 0);
}

/// A function of one double, which is NULL outside its domain.
template <double (*kCompute)(double), bool (*kIsDefined)(double) = Anywhere>
class RealFunction final : public ENX_Item_Func_Double {
public:
    using ENX_Item_Func_Double::ENX_Item_Func_Double;

    double GetDouble(const MethodInput& input) override {
        const std::optional<double> x = Read<double>(0, input);
        // Covers a NULL argument and one outside the domain alike. The computation is not called
        // for either; the number is then 0.
        SetNull(!x || !kIsDefined(*x));
        return IsNull() ? 0 : kCompute(*x);
    }
};

double ArcCosine(double x) {
    // Outside -1 to 1 the arc sine is NaN, and so is this. As the function is listed with no
    // domain of its own, the result is not NULL.
    return std::numbers::pi / 2 - std::asin(x);
}

double Radians(double degrees) {
    return degrees * (1.0 / 180) * std::numbers::pi;
}

using ENX_Item_Func_Sqrt = RealFunction<std::sqrt, NotNegative>;
using ENX_Item_Func_Ln = RealFunction<std::log, Positive>;
using ENX_Item_Func_Log = RealFunction<std::log10, Positive>;
using ENX_Item_Func_Exp = RealFunction<std::exp>;
using ENX_Item_Func_Ceil = RealFunction<std::ceil>;
using ENX_Item_Func_Floor = RealFunction<std::floor>;
using ENX_Item_Func_Radians = RealFunction<Radians>;
using ENX_Item_Func_Sin = RealFunction<std::sin>;
using ENX_Item_Func_Cos = RealFunction<std::cos>;
using ENX_Item_Func_Tan = RealFunction<std::tan>;
using ENX_Item_Func_ASin = RealFunction<std::asin>;
using ENX_Item_Func_ACos = RealFunction<ArcCosine>;
using ENX_Item_Func_ATan = RealFunction<std::atan>;
using ENX_Item_Func_Sinh = RealFunction<std::sinh>;
using ENX_Item_Func_Cosh = RealFunction<std::cosh>;
using ENX_Item_Func_Tanh = RealFunction<std::tanh>;

/// A function of one number that, like an operator, computes in the width it is asked for.
template <class Operation>
class WidthFunction final : public ENX_Item_Func_Double {
public:
    using ENX_Item_Func_Double::ENX_Item_Func_Double;

    int32_t GetLong(const MethodInput& input) override { return Compute<int32_t>(input); }
    int64_t GetLLong(const MethodInput& input) override { return Compute<int64_t>(input); }
    double GetDouble(const MethodInput& input) override { return Compute<double>(input); }

private:
    // Reads and computes in the same type, so a large 64-bit integer does not lose digits on a way
    // through double. NULL is computed as 0 and keeps its null flag.
    template <class Number>
    Number Compute(const MethodInput& input) {
        return Operation::Of(Read<Number>(0, input).value_or(0));
    }
};

struct AbsoluteValue {
    template <class Number>
    static Number Of(Number x) {
        // Zero takes the subtraction too, which turns a double of -0.0 into 0.
        return x > 0 ? x : Difference::Of(Number{0}, x);
    }
};

struct Square {
    template <class Number>
    static Number Of(Number x) {
        return Product::Of(x, x);
    }
};

using ENX_Item_Func_Abs = WidthFunction<AbsoluteValue>;
using ENX_Item_Func_Square = WidthFunction<Square>;

/// Zero counts as positive.
class ENX_Item_Func_Sign final : public ENX_Item_Func_Int {
public:
    using ENX_Item_Func_Int::ENX_Item_Func_Int;

    int32_t GetLong(const MethodInput& input) override {
        const std::optional<double> x = Read<double>(0, input);
        if (!x)
            return 0;
        // NaN is not below zero and therefore gives 1.
        return *x < 0 ? -1 : 1;
    }
};

/// A base of zero gives NULL.
class ENX_Item_Func_Pow final : public ENX_Item_Func_Double {
public:
    using ENX_Item_Func_Double::ENX_Item_Func_Double;

    double GetDouble(const MethodInput& input) override {
        // NULL becomes 0 here, so the one test for a zero base makes the result NULL in both
        // cases. The exponent is then not evaluated.
        const double base = Read<double>(0, input).value_or(0);
        SetNull(base == 0);
        const std::optional<double> exponent = IsNull() ? std::nullopt : Read<double>(1, input);
        if (!exponent)
            return 0;
        // The library makes 1 of NaN to the power 0, and of 1 to the power NaN.
        if (std::isnan(base) || std::isnan(*exponent))
            return std::numeric_limits<double>::quiet_NaN();
        // A negative base with a fractional exponent gives NaN, not NULL.
        return std::pow(base, *exponent);
    }
};

/// Both round toward minus infinity: ROUND after adding a half, TRUNCATE at once.
template <bool kTruncate>
class ENX_Item_Func_Round final : public ENX_Item_Func_Double {
public:
    using ENX_Item_Func_Double::ENX_Item_Func_Double;

    double GetDouble(const MethodInput& input) override {
        const std::optional<double> x = Read<double>(0, input);
        if (!x)
            return 0;
        // Without a second argument the number is rounded to a whole one. A NULL here gives 0 with
        // the null flag set.
        const std::optional<int64_t> digits = GetArgumentCount() > 1 ? Read<int64_t>(1, input) : 0;
        return digits ? ToDigits(*x, static_cast<int32_t>(*digits)) : 0;
    }

private:
    // Halves go up: ROUND makes 3 of 2.5 and -2 of -2.5. TRUNCATE makes 2 and -3 of them.
    static double ToWhole(double x) { return std::floor(kTruncate ? x : x + 0.5); }

    // Moves the wanted digit to the units, rounds there and moves it back. With 2 digits, 1.239
    // becomes 123.9, and ROUND gives 1.24, TRUNCATE 1.23. With -2 digits, 1250 becomes 12.5, and
    // they give 1300 and 1200.
    static double ToDigits(double x, int32_t digits) {
        const uint32_t places = Wrapping(AbsoluteValue::Of(digits));
        // Powers beyond the table are computed. Past 308 places the scale is infinite, which both
        // returns below have to allow for.
        const double scale =
            places < KRT_PowersOfTen.size() ? KRT_PowersOfTen[places] : std::pow(10.0, places);
        // If the product is not finite, x is returned as it is: 1e300 with 20 digits has nothing
        // left to round at that place. This also keeps infinity, NaN, and a zero multiplied by an
        // infinite scale.
        if (digits >= 0)
            return std::isfinite(x * scale) ? ToWhole(x * scale) / scale : x;
        // An infinite scale is larger than any finite number, so the result is 0. NaN is let
        // through to the computation, which keeps it NaN.
        return std::isfinite(scale) || std::isnan(x) ? ToWhole(x / scale) * scale : 0;
    }
};

// LOG is the natural logarithm and LOG10 the one to base ten. ROUND and TRUNCATE are one class
// that differs in its template argument, and their second argument may be left out.
constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_Abs>("ABS"),         Define<ENX_Item_Func_ACos>("ACOS"),
    Define<ENX_Item_Func_ASin>("ASIN"),       Define<ENX_Item_Func_ATan>("ATAN"),
    Define<ENX_Item_Func_Ceil>("CEILING"),    Define<ENX_Item_Func_Cos>("COS"),
    Define<ENX_Item_Func_Cosh>("COSH"),       Define<ENX_Item_Func_Exp>("EXP"),
    Define<ENX_Item_Func_Floor>("FLOOR"),     Define<ENX_Item_Func_Ln>("LOG"),
    Define<ENX_Item_Func_Log>("LOG10"),       Define<ENX_Item_Func_Pow>("POW", 2),
    Define<ENX_Item_Func_Radians>("RADIANS"), Define<ENX_Item_Func_Round<false>>("ROUND", 1, 2),
    Define<ENX_Item_Func_Sign>("SIGN"),       Define<ENX_Item_Func_Sin>("SIN"),
    Define<ENX_Item_Func_Sinh>("SINH"),       Define<ENX_Item_Func_Sqrt>("SQRT"),
    Define<ENX_Item_Func_Square>("SQUARE"),   Define<ENX_Item_Func_Tan>("TAN"),
    Define<ENX_Item_Func_Tanh>("TANH"),       Define<ENX_Item_Func_Round<true>>("TRUNCATE", 1, 2),
};

}  // namespace

std::span<const Function> NumericFunctions() {
    return kFunctions;
}

}  // namespace quenlo
