#include "fields/base/compiled_method.h"

#include "core/text/text_helpers.h"

namespace quenlo {
namespace {

MethodCompiler gCompiler = nullptr;

class EmptyMethod final : public CompiledMethod {
public:
    int32_t GetLong(const MethodInput&) override { return 0; }
    int64_t GetLLong(const MethodInput&) override { return 0; }
    double GetDouble(const MethodInput&) override { return 0; }
    size_t GetString(const MethodInput&, std::span<char> text) override { return CopyText("", text); }
    std::optional<std::string> GetStringValue(const MethodInput&, uint32_t) override { return std::nullopt; }
    bool IsNull() const override { return true; }
    bool IsChanged(const FieldTable&) override { return false; }
    bool UsesField(const KRT_BaseField&) override { return false; }
};

}  // namespace

void InstallMethodCompiler(MethodCompiler compiler) {
    gCompiler = compiler;
}

std::unique_ptr<CompiledMethod> CompileFormula(FieldOwner& owner, std::string_view text) {
    std::unique_ptr<CompiledMethod> method = gCompiler ? gCompiler(owner, text) : nullptr;
    return method ? std::move(method) : MakeEmptyMethod();
}

std::unique_ptr<CompiledMethod> MakeEmptyMethod() {
    return std::make_unique<EmptyMethod>();
}

}  // namespace quenlo
