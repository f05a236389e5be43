// QBoolean and the eleven classes of numbers.

#include <algorithm>

#include "host/classes/field_class.h"
#include "kernel/fields/number_fields.h"

namespace quenlo {
namespace {

void SetColumn(QNK_Boolean& field, HostObject* block) {
    // A nil block and a block without memory both end as null here, and the column is then left as
    // it is.
    const auto* bits = static_cast<const uint8_t*>(block ? memoryBlockGetPtr(block) : nullptr);
    // The size is raised to at least 0 before the cast, since a negative one would turn into a
    // huge `size_t`.
    if (bits)
        field.SetColumn({bits, static_cast<size_t>(std::max(memoryBlockGetSize(block), 0))});
}

/// Whole 32-bit words with at least one spare byte; nothing for an empty table.
int32_t ColumnBlockSize(uint32_t recordCount) {
    // Without this case `recordCount - 1` would wrap around to the largest 32-bit value.
    if (recordCount == 0)
        return 0;
    // Rounds up to whole bytes. 24 records use 3 bytes and give a block of 4; 25 records use 4
    // bytes and give 8, because a full word is always followed by another.
    const uint32_t usedBytes = (recordCount - 1) / 8 + 1;
    return static_cast<int32_t>((usedBytes / 4 + 1) * 4);
}

HostObject* GetColumn(QNK_Boolean& field) {
    const std::optional<KRT_BitSet> records = field.GetColumn();
    if (!records)
        return nullptr;
    const int32_t size = ColumnBlockSize(records->BitCount());
    HostObject* block = newMemoryBlock(size);
    if (auto* bits = static_cast<uint8_t*>(block ? memoryBlockGetPtr(block) : nullptr)) {
        // The loop below only sets bits, so every byte must be zero first, spare ones included.
        std::fill_n(bits, size, 0);
        // Record numbers start at 1 and the lowest bit of a byte comes first: record 1 is bit 0 of
        // byte 0, record 10 is bit 1 of byte 1.
        records->ForEach([&](RecID record) { bits[(record - 1) / 8] |= 1U << (record - 1) % 8; });
    }
    return block;
}

/// The class "Q" + `kName`: two constructors, `Value`, and any further methods.
template <FixedText kName, class Field, class... Methods>
FieldClass NumberClass(Methods... further) {
    // Static, because `Subclass` receives spans and the class record goes on using the arrays
    // after this function returns. Each instantiation has its own pair.
    static HostPropertyRecord properties[] = {
        Property("Value", Get<kJoined<kName, "_GetValue...">, kKeep, &Field::GetValue>(),
                 Set<kJoined<kName, "_SetValue...">, kKeep, &Field::SetValue>()),
    };
    static HostMethodRecord methods[] = {PlainConstructor<kName, Field>(), FlagsConstructor<kName, Field>(),
                                         further...};
    return Subclass(Field::kType, kJoined<"Q", kName>.chars, "QField", properties, methods);
}

FieldClass gClasses[] = {
    NumberClass<"Boolean", QNK_Boolean>(
        Method<"Boolean_SetColumn...", kKeep, SetColumn>("SetColumn(inBlock as MemoryBlock)"),
        Method<"Boolean_GetColumn...", kKeep, GetColumn>("GetColumn() as MemoryBlock")),
    NumberClass<"Byte", QNK_Byte>(),
    NumberClass<"Short", QNK_Short>(),
    NumberClass<"UShort", QNK_UShort>(),
    NumberClass<"Medium", QNK_Medium>(),
    NumberClass<"UMedium", QNK_UMedium>(),
    NumberClass<"Long", QNK_Long>(),
    NumberClass<"ULong", QNK_ULong>(),
    NumberClass<"LLong", QNK_LLong>(),
    NumberClass<"ULLong", QNK_ULLong>(),
    NumberClass<"Float", QNK_Float>(),
    NumberClass<"Double", QNK_Double>(),
};

}  // namespace

std::span<FieldClass> NumberClasses() {
    return gClasses;
}

}  // namespace quenlo
