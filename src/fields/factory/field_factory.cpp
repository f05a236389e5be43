#include "fields/factory/field_factory.h"

#include "core/text/number_text.h"
#include "core/volume/file_stream.h"
#include "fields/binary/binary_field.h"
#include "fields/blob/text_field.h"
#include "fields/numeric/boolean_field.h"
#include "fields/numeric/date_field.h"
#include "fields/numeric/record_id_field.h"
#include "fields/picture/picture_field.h"

namespace quenlo {
namespace {

constexpr uint16_t kDefaultFixedLength = 20;
constexpr uint16_t kDefaultVariableLength = 504;

ObjectPtrMaker gMakeObjectPtr = nullptr;

}  // namespace

void InstallObjectPtrMaker(ObjectPtrMaker maker) {
    gMakeObjectPtr = maker;
}

std::unique_ptr<KRT_BaseField> KRT_MakeField(std::string_view name, FieldType type) {
    if (IsNumberType(type))
        return MakeNumberField<KRT_BaseField, NumericField>(type, name);
    using enum FieldType;
    switch (type) {
        case kBoolean: return std::make_unique<BF_BOOL>(name);
        case kDate: return std::make_unique<BF_DATE>(name);
        case kTime: return std::make_unique<BF_TIME>(name);
        case kDateTime: return std::make_unique<BF_DateTime>(name);
        case kString: return std::make_unique<BF_STRING>(name, kDefaultFixedLength);
        case kVarChar: return std::make_unique<BF_VarChar>(name, kDefaultVariableLength);
        case kFixedBinary: return std::make_unique<BF_FixedBinary>(name, kDefaultFixedLength);
        case kVarBinary: return std::make_unique<BF_VarBinary>(name, kDefaultVariableLength);
        case kBLOB: return std::make_unique<BF_BLOB>(name);
        case kText: return std::make_unique<BF_TEXT>(name);
        case kPicture: return std::make_unique<BF_Picture>(name);
        case kObjectPtr: return gMakeObjectPtr ? gMakeObjectPtr(name) : nullptr;
        case kRecID: return std::make_unique<F_ID>(name);
        default: return nullptr;
    }
}

std::unique_ptr<KRT_BaseField> KRT_CloneField(const KRT_BaseField& field, FieldTable* table, FieldType type) {
    const bool sameType = type == FieldType::kUnknown || type == field.GetType();
    std::unique_ptr<KRT_BaseField> copy;
    if (sameType)
        copy = field.MakeSibling();
    else
        copy = KRT_MakeField("", type);
    if (!copy)
        return nullptr;
    copy->ShareDescription(field, table);
    if (!sameType)
        copy->Column().type = type;
    return copy;
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::MakeSibling() const {
    return KRT_MakeField("", GetType());
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::CreateFromCatalogue(FieldCatalogue& catalogue, RecID item) {
    const auto code = static_cast<uint8_t>(ParseLong(catalogue.GetProperty(item, FieldProperty::kType)));
    std::unique_ptr<KRT_BaseField> field =
        KRT_MakeField(catalogue.GetProperty(item, FieldProperty::kName), FieldType{code});
    if (field) {
        field->mColumn->catalogueItem = item;
        field->LoadProperties(catalogue);
    }
    return field;
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::CreateFromStream(KRT_FileStream& stream,
                                                               uint32_t formatVersion) {
    const std::string name = stream.GetString();
    std::unique_ptr<KRT_BaseField> field = KRT_MakeField(name, FieldType{stream.Get<uint8_t>()});
    if (!field)
        throw xKRT_CantReadDomain();
    field->ReadFromStream(stream, formatVersion);
    return field;
}

}  // namespace quenlo
