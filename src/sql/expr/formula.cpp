#include "sql/expr/formula.h"

#include "core/base/error.h"
#include "core/base/scope_guard.h"
#include "sql/expr/expression_parser.h"

namespace quenlo {
namespace {

/// The trees of method fields that read each other lie on the stack together, so their heights have a
/// common limit. The step from one to the next counts like a few items.
constexpr uint32_t kMaxBusyHeight = 3 * ENX_ExpressionParser::kMaxHeight;
constexpr uint32_t kStepHeight = 4;

/// A method field is computed each time that it is named, so a few of them can ask for years of work. One
/// question may lead to this many.
constexpr uint32_t kMaxQuestions = 100'000;

uint32_t gBusyHeight = 0;
uint32_t gQuestions = 0;

/// A tree as the method field sees it.
class Formula final : public CompiledMethod {
public:
    explicit Formula(ItemPtr root) : mRoot(std::move(root)), mHeight(mRoot->GetHeight() + kStepHeight) {}

    int32_t GetLong(const MethodInput& input) override { return Ask(&ENX_Item::GetLong, Numbered(input)); }
    int64_t GetLLong(const MethodInput& input) override { return Ask(&ENX_Item::GetLLong, Numbered(input)); }
    double GetDouble(const MethodInput& input) override { return Ask(&ENX_Item::GetDouble, Numbered(input)); }

    size_t GetString(const MethodInput& input, std::span<char> text) override {
        return Ask(&ENX_Item::GetString, Numbered(input), text);
    }

    // A NULL number still writes its text, which must not pass for the value.
    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        TextValue text = Ask(&ENX_Item::GetFrontOfText, Numbered(input), maxLength);
        return mRoot->IsNull() ? TextValue() : std::move(text);
    }

    bool IsNull() const override { return mRoot->IsNull(); }
    bool IsBusy() const override { return mBusy; }

    // Where these two cannot look, "yes" is the safe answer, and lets the schema be repaired.
    bool IsChanged(const FieldTable& liveTable) override {
        return !IsWithinLimits() || Ask(&ENX_Item::IsChanged, liveTable);
    }
    bool UsesField(const KRT_BaseField& field) override {
        return !IsWithinLimits() || Ask(&ENX_Item::UsesField, field);
    }

private:
    bool IsWithinLimits() const {
        return gBusyHeight == 0 || (gBusyHeight + mHeight <= kMaxBusyHeight && gQuestions < kMaxQuestions);
    }

    MethodInput Numbered(MethodInput input) {
        input.evaluation = ++mEvaluations;
        return input;
    }

    template <class Result, class... Parameters, class... Values>
    Result Ask(Result (ENX_Item::*question)(Parameters...), const Values&... values) {
        Require(IsWithinLimits(), ErrorCode::kSyntax);
        gQuestions = gBusyHeight == 0 ? 1 : gQuestions + 1;
        const ScopedValue height(gBusyHeight, gBusyHeight + mHeight);
        const ScopedValue busy(mBusy, true);
        return (*mRoot.*question)(values...);
    }

    ItemPtr mRoot;
    uint32_t mHeight;
    uint64_t mEvaluations = 0;
    bool mBusy = false;
};

std::unique_ptr<CompiledMethod> Compile(FieldOwner& owner, std::string_view text) {
    return std::make_unique<Formula>(ENX_ExpressionParser(owner).Parse(text));
}

}  // namespace

void InstallFormulaCompiler() {
    InstallMethodCompiler(Compile);
}

}  // namespace quenlo
