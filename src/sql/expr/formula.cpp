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

uint32_t gBusyHeight = 0;

/// A tree as the method field sees it.
class Formula final : public CompiledMethod {
public:
    explicit Formula(ItemPtr root) : mRoot(std::move(root)), mHeight(mRoot->GetHeight() + kStepHeight) {}

    int32_t GetLong(const MethodInput& input) override { return Ask(&ENX_Item::GetLong, input); }
    int64_t GetLLong(const MethodInput& input) override { return Ask(&ENX_Item::GetLLong, input); }
    double GetDouble(const MethodInput& input) override { return Ask(&ENX_Item::GetDouble, input); }

    size_t GetString(const MethodInput& input, std::span<char> text) override {
        return Ask(&ENX_Item::GetString, input, text);
    }

    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) override {
        return Ask(&ENX_Item::GetStringValue, input, maxLength);
    }

    bool IsNull() const override { return mRoot->IsNull(); }
    bool IsBusy() const override { return mBusy; }

    // Where these two cannot look, "yes" is the safe answer, and lets the schema be repaired.
    bool IsChanged(const FieldTable& liveTable) override {
        return !FitsStack() || Ask(&ENX_Item::IsChanged, liveTable);
    }
    bool UsesField(const KRT_BaseField& field) override {
        return !FitsStack() || Ask(&ENX_Item::UsesField, field);
    }

private:
    bool FitsStack() const { return gBusyHeight + mHeight <= kMaxBusyHeight; }

    template <class Result, class... Parameters, class... Values>
    Result Ask(Result (ENX_Item::*question)(Parameters...), const Values&... values) {
        Require(FitsStack(), ErrorCode::kSyntax);
        const ScopedValue height(gBusyHeight, gBusyHeight + mHeight);
        const ScopedValue busy(mBusy, true);
        return (*mRoot.*question)(values...);
    }

    ItemPtr mRoot;
    uint32_t mHeight;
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
