/*
 * Turns a type code into a field object of the matching class. KRT_MakeField makes the choice, and
 * cloning, loading from a catalogue and loading from a stream all build on it. The two loaders
 * make the field first, from its name and type, and then let it read its remaining properties
 * itself. ObjectPtr fields come from a function that is installed at run time, so that must be
 * done before one is made.
 */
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

std::unique_ptr<KRT_BaseField> KRT_MakeField(FieldSeed seed, FieldType type) {
    if (IsNumberType(type))
        return MakeNumberField<KRT_BaseField, NumericField>(type, seed);
    using enum FieldType;
    switch (type) {
        case kBoolean: return std::make_unique<BF_BOOL>(seed);
        case kDate: return std::make_unique<BF_DATE>(seed);
        case kTime: return std::make_unique<BF_TIME>(seed);
        case kDateTime: return std::make_unique<BF_DateTime>(seed);
        case kString: return std::make_unique<BF_STRING>(seed, kDefaultFixedLength);
        case kVarChar: return std::make_unique<BF_VarChar>(seed, kDefaultVariableLength);
        case kFixedBinary: return std::make_unique<BF_FixedBinary>(seed, kDefaultFixedLength);
        case kVarBinary: return std::make_unique<BF_VarBinary>(seed, kDefaultVariableLength);
        case kBLOB: return std::make_unique<BF_BLOB>(seed);
        case kText: return std::make_unique<BF_TEXT>(seed);
        case kPicture: return std::make_unique<BF_Picture>(seed);
        // Until a maker is installed, this type gives null just as an unknown one does.
        case kObjectPtr: return gMakeObjectPtr ? gMakeObjectPtr(seed) : nullptr;
        case kRecID: return std::make_unique<F_ID>(seed);
        default: return nullptr;
    }
}

std::unique_ptr<KRT_BaseField> KRT_CloneField(const KRT_BaseField& field, FieldTable* table, FieldType type) {
    if (type == FieldType::kUnknown || type == field.GetType()) {
        // The virtual call lets a class make its own copy; the version in KRT_BaseField goes back
        // to KRT_MakeField with the field's type.
        std::unique_ptr<KRT_BaseField> copy = field.MakeOfClass(FieldSeed::CopyOf(field));
        if (copy && table)
            copy->SetTable(*table);
        return copy;
    }
    std::unique_ptr<KRT_BaseField> copy = KRT_MakeField("", type);
    if (!copy)
        return nullptr;
    copy->ShareDescription(field, table);
    // Must follow ShareDescription: only then is the column written here the one shared with
    // `field`, which takes on the new type too.
    copy->Column().type = type;
    return copy;
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::MakeOfClass(FieldSeed seed) const {
    return KRT_MakeField(seed, GetType());
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::CreateFromCatalogue(FieldCatalogue& catalogue, RecID item) {
    const auto code = static_cast<uint8_t>(ParseLong(catalogue.GetProperty(item, FieldProperty::kType)));
    std::unique_ptr<KRT_BaseField> field =
        KRT_MakeField(catalogue.GetProperty(item, FieldProperty::kName), FieldType{code});
    if (field) {
        // LoadProperties is given no item, so the column has to know its own before the call.
        field->mColumn->catalogueItem = item;
        field->LoadProperties(catalogue);
    }
    return field;
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::CreateFromStream(KRT_FileStream& stream,
                                                               uint32_t formatVersion) {
    // Read in a statement of its own, because the order in which call arguments are evaluated is
    // not fixed, and the name comes before the type byte in the stream.
    const std::string name = stream.GetString();
    std::unique_ptr<KRT_BaseField> field = KRT_MakeField(name, FieldType{stream.Get<uint8_t>()});
    // A catalogue can answer null for an unknown type, but here only the field itself could read
    // the rest of its data, so the stream cannot go on.
    if (!field)
        throw xKRT_CantReadDomain();
    field->ReadFromStream(stream, formatVersion);
    return field;
}

}  // namespace quenlo
