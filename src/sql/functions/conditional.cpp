// IF and IFNULL. They pass each request on to the argument they choose, and evaluate no other.

#include "sql/functions/function_table.h"

namespace quenlo {
namespace {

/// A choice between the last two arguments. It is a text when both are.
class ChoiceItem : public ENX_Item_Func {
public:
    // Reads the last two arguments, so at least two must be given. In IF these are the two
    // branches, and the condition has no say in the kind of the result. Unless the combined kind
    // is text, the kind stays as the base class has it.
    explicit ChoiceItem(Arguments arguments) : ENX_Item_Func(std::move(arguments)) {
        const size_t last = GetArgumentCount() - 1;
        if (ENX_ResultKind(Argument(last - 1).GetResultKind(), Argument(last).GetResultKind()) ==
            ResultKind::kText)
            SetResultKind(ResultKind::kText);
    }

protected:
    /// The argument's text and null flag as they are: a NULL number keeps its "0".
    size_t PassString(size_t index, const MethodInput& input, TextBuffer buffer) {
        const size_t length = Argument(index).GetString(input, buffer);
        // Read after GetString, because the flag describes the argument's latest evaluation. This
        // copies it over whatever an earlier read left in this item.
        SetNull(Argument(index).IsNull());
        return length;
    }

private:
    // The longest bound of all arguments, so it holds whichever one is chosen. In IF the condition
    // counts too: bounds of 11, 5 and 3 give 11.
    uint32_t GetMaxLength(const MethodInput& input) final {
        uint32_t length = 0;
        for (size_t i = 0; i < GetArgumentCount(); ++i)
            length = std::max(length, Argument(i).GetLengthBound(input));
        return length;
    }

    void InitLength() final { SetLengthMode(AllArgumentsHaveFixedLength()); }
};

class ENX_Item_Func_If final : public ChoiceItem {
public:
    using ChoiceItem::ChoiceItem;

    // The two template arguments are the type of the result and the type in which the condition is
    // read. For a double, as for the texts, the condition is still read as a 64-bit integer.
    int32_t GetLong(const MethodInput& input) override { return Compute<int32_t, int32_t>(input); }
    int64_t GetLLong(const MethodInput& input) override { return Compute<int64_t, int64_t>(input); }
    double GetDouble(const MethodInput& input) override { return Compute<double, int64_t>(input); }

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        const std::optional<size_t> chosen = Choose<int64_t>(input);
        // For a NULL condition the text is empty and the null flag is the one that reading the
        // condition has set. Otherwise PassString replaces it with that of the chosen argument.
        return chosen ? PassString(*chosen, input, buffer) : EndText(buffer, 0);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        const std::optional<size_t> chosen = Choose<int64_t>(input);
        return chosen ? ReadValue(*chosen, input, maxLength) : std::nullopt;
    }

private:
    // Gives the index of the argument to pass on: 1 for a condition other than 0, 2 for 0, and
    // nothing for NULL. NULL thus does not count as false: the whole result is NULL.
    template <class Condition>
    std::optional<size_t> Choose(const MethodInput& input) {
        const std::optional<Condition> condition = Read<Condition>(0, input);
        if (!condition)
            return std::nullopt;
        return *condition != 0 ? 1 : 2;
    }

    template <class Number, class Condition>
    Number Compute(const MethodInput& input) {
        const std::optional<size_t> chosen = Choose<Condition>(input);
        return chosen ? Read<Number>(*chosen, input).value_or(0) : 0;
    }
};

class ENX_Item_Func_IfNull final : public ChoiceItem {
public:
    using ChoiceItem::ChoiceItem;

    int32_t GetLong(const MethodInput& input) override { return Compute<int32_t>(input); }
    int64_t GetLLong(const MethodInput& input) override { return Compute<int64_t>(input); }
    double GetDouble(const MethodInput& input) override { return Compute<double>(input); }

    size_t GetString(const MethodInput& input, TextBuffer buffer) override {
        // The first argument writes to the buffer at once. If it turns out NULL, the second one
        // writes over it, and the flag then becomes that of the second. IsNull must be asked after
        // PassString, which sets it.
        const size_t length = PassString(0, input, buffer);
        return IsNull() ? PassString(1, input, buffer) : length;
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = ReadValue(0, input, maxLength);
        return text ? std::move(text) : ReadValue(1, input, maxLength);
    }

private:
    template <class Number>
    Number Compute(const MethodInput& input) {
        // The second read happens just for a NULL first argument and replaces its null flag:
        // IFNULL(NULL, 5) is 5 and not NULL, and with two NULLs the number is 0 and the flag stays
        // set.
        const std::optional<Number> value = Read<Number>(0, input);
        return value ? *value : Read<Number>(1, input).value_or(0);
    }
};

constexpr Function kFunctions[] = {
    Define<ENX_Item_Func_If>("IF", 3),
    Define<ENX_Item_Func_IfNull>("IFNULL", 2),
};

}  // namespace

std::span<const Function> ConditionalFunctions() {
    return kFunctions;
}

}  // namespace quenlo
