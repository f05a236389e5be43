// Method fields, whose values a formula computes.

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"

namespace quenlo {

void KRT_BaseField::SetMethodText(std::string_view text, bool save, bool compile) {
    KRT_FieldDescriptor& column = *mColumn;
    if (column.valueFile || IsReadOnly() || (column.methodText && EqualsNoCase(*column.methodText, text)))
        return;

    column.methodText = std::string(text);
    column.method = MakeEmptyMethod();
    column.flags = (column.flags | FieldFlag::kMethod) & ~FieldFlag::kStored;
    if (compile)
        CompileMethodOrReadNull();

    if (save) {
        SaveMethod();
        FlushProperties();
    }
    if (IsTableOpen()) {
        const ScopeGuard renewDependents([&] { RenewDependentMethods(); });
        DeleteIndex(true);
        UpdateMethodNulls(mTable->GetExistingRecords());
    }
}

std::vector<KRT_BaseField*> KRT_BaseField::FindDependentMethods() const {
    return mOwner ? mOwner->FindDependentMethods(*this) : std::vector<KRT_BaseField*>();
}

void KRT_BaseField::RenewDependentMethods() {
    const std::vector<KRT_BaseField*> methods = FindDependentMethods();
    // Computing a formula can fail, and must not leave another's old keys in place.
    for (KRT_BaseField* const method : methods)
        method->DeleteIndex(true);
    for (KRT_BaseField* const method : methods)
        method->UpdateMethodNulls(method->mTable->GetExistingRecords());
}

void KRT_BaseField::CompileMethod() {
    if (!IsMethod())
        return;
    mColumn->method = MakeEmptyMethod();
    if (mOwner && mColumn->methodText)
        mColumn->method = CompileFormula(*mOwner, *mColumn->methodText);
}

void KRT_BaseField::CompileMethodOrReadNull() {
    // A formula may name a column that is made later, or ask for buffers that cannot be had.
    IgnoreFailure([&] { CompileMethod(); });
}

MethodInput KRT_BaseField::GetMethodInput(RecID record) const {
    return {record, mAttached && record == mRecord ? mTable : nullptr};
}

void KRT_BaseField::CalculateMethod(RecID record) {
    if (record != 0 || mAttached) {
        CalculateMethod(GetMethodInput(record));
    } else {
        // A copy on no record, as in a cursor without a row, has nothing to compute from.
        Clear();
        mValue.null = true;
    }
}

void KRT_BaseField::CalculateMethod(const MethodInput& input) {
    CompiledMethod* const method = GetMethod();
    if (!method)
        return;
    UseOwnDateFormat();
    mValue.null = !Evaluate(*method, input) || method->IsNull();
}

bool KRT_BaseField::Evaluate(CompiledMethod& /*method*/, const MethodInput& /*input*/) {
    return false;
}

void KRT_BaseField::UpdateMethodNulls(const KRT_BitSet& records) {
    KRT_BitSetFile* const nullMap = GetNullMap();
    if (!IsMethod() || !nullMap)
        return;
    Scan(records, [&](RecID record, KRT_BaseField& copy) { nullMap->SetBit(record, copy.GetNullFlag()); });
}

}  // namespace quenlo
