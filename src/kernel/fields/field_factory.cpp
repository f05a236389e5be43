#include "kernel/fields/field_factory.h"

#include "kernel/fields/blob_fields.h"
#include "kernel/fields/date_fields.h"
#include "kernel/fields/number_fields.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/fields/string_fields.h"

namespace quenlo {
namespace {

constexpr uint16_t kStringLength = 20;
constexpr uint16_t kVariableLength = 504;
constexpr uint32_t kSegmentSize = 10240;

/// The type that represents all whose values a kernel class handles alike.
FieldType FamilyOf(FieldType type) {
    switch (type) {
        case FieldType::kUShort: return FieldType::kShort;
        case FieldType::kUMedium: return FieldType::kMedium;
        case FieldType::kULong:
        case FieldType::kObjectPtr: return FieldType::kLong;
        case FieldType::kULLong: return FieldType::kLLong;
        case FieldType::kVarChar: return FieldType::kString;
        case FieldType::kVarBinary: return FieldType::kFixedBinary;
        case FieldType::kText:
        case FieldType::kPicture: return FieldType::kBLOB;
        default: return type;
    }
}

}  // namespace

std::unique_ptr<QNK_Field> QNK_MakeField(std::string_view name, FieldType type) {
    if (IsNumberType(type))
        return MakeNumberField<QNK_Field, NumberFieldOf>(type, name);
    switch (type) {
        case FieldType::kBoolean: return std::make_unique<QNK_Boolean>(name);
        case FieldType::kRecID: return std::make_unique<QNK_ULong>(name);
        case FieldType::kDate: return std::make_unique<QNK_Date>(name);
        case FieldType::kTime: return std::make_unique<QNK_Time>(name);
        case FieldType::kDateTime: return std::make_unique<QNK_DateTime>(name);
        case FieldType::kString: return std::make_unique<QNK_String>(name, kStringLength);
        case FieldType::kVarChar: return std::make_unique<QNK_VarChar>(name, kVariableLength);
        case FieldType::kFixedBinary: return std::make_unique<QNK_FixedBinary>(name, kVariableLength);
        case FieldType::kVarBinary: return std::make_unique<QNK_VarBinary>(name, kVariableLength);
        case FieldType::kBLOB: return std::make_unique<QNK_BLOB>(name, kSegmentSize);
        case FieldType::kText: return std::make_unique<QNK_Text>(name, kSegmentSize);
        case FieldType::kPicture: return std::make_unique<QNK_Picture>(name, kSegmentSize);
        case FieldType::kObjectPtr: return std::make_unique<QNK_ObjectPtr>(name, nullptr, DeletionControl{});
        default: return nullptr;
    }
}

bool CanStandFor(FieldType declared, FieldType stored) {
    // These three call operations that only their own stored class has.
    const bool isExacting =
        declared == FieldType::kObjectPtr || declared == FieldType::kText || declared == FieldType::kPicture;
    return isExacting ? declared == stored : FamilyOf(declared) == FamilyOf(stored);
}

}  // namespace quenlo
