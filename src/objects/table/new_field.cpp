/*
 * Builds field objects that belong to no table yet, either from a full set of parameters or as the
 * replacement for an existing field. Both ways create the object through `KRT_MakeField` and size
 * it through `SetSize`. A replacement gets only its name, type and size here;
 * `ENX_ObjectTable::ChangeFieldType` then calls `ConvertFrom` and `TakeOver` on it.
 */
#include "objects/table/new_field.h"

#include "fields/base/type_names.h"
#include "fields/blob/text_field.h"
#include "fields/factory/field_factory.h"
#include "fields/varchar/varchar_field.h"
#include "objects/links/object_ptr.h"

namespace quenlo {
namespace {

// These replace a size of 0 in `MakeRetypedField`; `MakeNewField` passes a 0 on unchanged.
constexpr uint32_t kRetypedMaxLength = 20;
constexpr uint32_t kRetypedSegmentSize = 10240;

// A field that is neither a string nor a BLOB ignores `size`.
void SetSize(KRT_BaseField& field, uint32_t size, bool isStored) {
    if (auto* const string = dynamic_cast<BF_STRING*>(&field)) {
        const bool isPaged = isStored && dynamic_cast<BF_VarChar*>(string);
        // This has to come before the cast to 16 bits, which would turn 65,536 into 0.
        Require(size <= (isPaged ? BF_VarChar::kMaxStoredLength : UINT16_MAX),
                ErrorCode::kInvalidFieldLength);
        string->SetMaxLength(static_cast<uint16_t>(size), false);
    } else if (auto* const blob = dynamic_cast<BF_BLOB*>(&field)) {
        blob->SetSegmentSize(size, false);
    }
}

}  // namespace

std::unique_ptr<KRT_BaseField> MakeNewField(std::string_view name, FieldType type,
                                            const FieldParameters& parameters) {
    if (type == FieldType::kObjectPtr)
        RequireDeletionControl(parameters.deletionControl);
    std::unique_ptr<KRT_BaseField> field = KRT_MakeField(name, type);
    if (!field)
        return nullptr;
    // A field with a method counts as not stored, so a VarChar then escapes the limit for stored
    // ones.
    SetSize(*field, parameters.size, !parameters.method);
    // The type tests here and below guard unchecked casts; a language given for any other type is
    // ignored.
    if (parameters.language && IsStringType(type))
        static_cast<BF_STRING&>(*field).SetLanguage(*parameters.language, false);
    if (parameters.language && type == FieldType::kText)
        static_cast<BF_TEXT&>(*field).SetLanguage(*parameters.language, false);
    if (type == FieldType::kObjectPtr)
        static_cast<F_ObjectPTR&>(*field).SetTargetNoSave(parameters.target, parameters.deletionControl);
    if (parameters.method)
        field->SetMethodText(*parameters.method, false, false);
    return field;
}

std::unique_ptr<KRT_BaseField> MakeRetypedField(const KRT_BaseField& old, FieldType type, uint32_t size) {
    Require(type != FieldType::kRecID, ErrorCode::kWrongParameterType);
    std::unique_ptr<KRT_BaseField> field = KRT_MakeField(old.GetName(), type);
    // `MakeNewField` returns null here instead; `ChangeFieldType` dereferences the result without
    // a test.
    Require(field != nullptr, ErrorCode::kAssertionNull);
    if (IsStringType(type))
        SetSize(*field, size != 0 ? size : kRetypedMaxLength, old.IsStored());
    else if (IsBlobType(type))
        SetSize(*field, size != 0 ? size : kRetypedSegmentSize, old.IsStored());
    return field;
}

}  // namespace quenlo
