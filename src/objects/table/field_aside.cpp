#include "objects/table/field_aside.h"

#include <optional>

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "fields/base/base_field.h"
#include "objects/links/bin_relation.h"
#include "objects/table/object_table.h"
#include "tables/database/database.h"

namespace quenlo {
namespace {

constexpr uint16_t kAsideMark = 0x8000;
constexpr uint16_t kCountParity = 0x4000;
constexpr uint32_t kMostFieldsAside = 0x3FFF;
constexpr uint16_t kKindAsideMark = 0x4000;
constexpr uint16_t kKindCountParity = 0x2000;
static_assert((kKindAsideMark | kKindCountParity) == kFieldKindMarks);

/// What the name of a file that waits tells.
struct Aside {
    AsideName name;
    uint16_t position = 0;
    bool isCountOdd = false;
};

/// What the name of a file of a table of `count` fields tells, when it is one that waits.
std::optional<Aside> ReadAside(uint32_t kindWord, uint32_t count) {
    const uint16_t number = SubNumberOf(kindWord);
    const auto kind = static_cast<uint16_t>(KindOf(kindWord));
    if ((kind & 0x8000) == 0 && (kind & kKindAsideMark) != 0)
        return Aside{
            {number, static_cast<uint16_t>(kind & kFieldKindMarks)}, number, (kind & kKindCountParity) != 0};
    if (count < kAsideMark && (number & kAsideMark) != 0)
        return Aside{
            {number, 0}, static_cast<uint16_t>(number & kMostFieldsAside), (number & kCountParity) != 0};
    return std::nullopt;
}

bool IsAside(uint32_t kindWord, uint32_t count) {
    return ReadAside(kindWord, count).has_value();
}

// Of the files under a number beyond every field or a kind of no field, those that only a field can have. A
// relation keeps its indexes under the table's owner number too, and they stay. Any other index there is one
// that a crashed addition left, whose count may fit the table, and which the next field of that number would
// take over.
bool IsFieldFileBeyond(uint32_t kindWord, uint32_t count, FileKind valueKind) {
    if (IsAside(kindWord, count))
        return true;
    // The new files of a conversion that waits in a wide table, which take no field's name.
    const FileKind kind = UnmarkedKind(KindOf(kindWord));
    const bool isPending = kind != KindOf(kindWord);
    const uint16_t number = SubNumberOf(kindWord);
    if (number <= count && !isPending)
        return false;
    return kind == valueKind || kind == FileKind::kVarChar || kind == FileKind::kBlob ||
           kind == FileKind::kSystemSecondFile || kind == FileKind::kNullMap || kind == FileKind::kSortMap ||
           (kind == FileKind::kIndex && !IsRelationIndexNumber(number));
}

bool IsWaitingForSettle(const ENX_ObjectTable& table, uint32_t kindWord) {
    for (const auto& field : table.GetFields()) {
        if (field->IsWaitingForSettle(kindWord))
            return true;
    }
    return false;
}

}  // namespace

AsideName AsideNameOf(uint32_t count, uint16_t position) {
    const bool isOdd = (count & 1) != 0;
    if (count > kMostFieldsAside)
        return {position, static_cast<uint16_t>(kKindAsideMark | (isOdd ? kKindCountParity : 0))};
    return {static_cast<uint16_t>(kAsideMark | (isOdd ? kCountParity : 0) | position), 0};
}

void DeleteFilesBeyondFields(KRT_DataBase& database, const ENX_ObjectTable& table) {
    // A conversion that still waits for its catalogue keeps its new files under such a number.
    for (const auto& field : table.GetFields())
        field->FinishConversion();
    const uint32_t owner = table.GetRecordMap().GetOwnerID();
    const uint32_t count = table.GetFields().Count();
    const FileKind valueKind = table.GetRecordMap().GetKind();
    for (KRT_DataFile* const volume : database.GetOpenVolumes()) {
        if (volume->IsReadOnly())
            continue;
        for (const uint32_t kindWord : volume->FindKindWords(owner)) {
            // A conversion cut short after the catalogue took its new form has only these files of that
            // form, which its settle gives the column.
            if (IsFieldFileBeyond(kindWord, count, valueKind) && !IsWaitingForSettle(table, kindWord))
                KRT_EmbededFile(*volume, owner, kindWord).Delete();
        }
    }
}

void SettleDroppedField(KRT_DataBase& database, const ENX_ObjectTable& table) {
    const uint32_t owner = table.GetRecordMap().GetOwnerID();
    const OwningArray<KRT_BaseField>& fields = table.GetFields();
    const uint32_t count = fields.Count();
    std::optional<Aside> aside;
    for (KRT_DataFile* const volume : database.GetOpenVolumes()) {
        for (const uint32_t kindWord : volume->FindKindWords(owner)) {
            if (const std::optional<Aside> found = ReadAside(kindWord, count))
                aside = found;
        }
    }
    if (!aside)
        return;

    const uint16_t position = aside->position;
    const bool isNamed = aside->isCountOdd == ((count & 1) != 0);
    if (isNamed && position > table.GetSystemFieldCount() && position <= count) {
        // The catalogue still names the field: the fields after it take their numbers back, the last one
        // first, so that each number is free when it is taken. The files aside, which tell the next open
        // what to do, move back only once the others are on disk: an open cut short is settled again.
        for (uint32_t later = count; later > position; --later)
            fields.Get(later)->TakeFilesFrom(static_cast<uint16_t>(later - 1));
        IgnoreFailure([&] { database.WriteBackAllVolumes(); });
        fields.Get(position)->TakeFilesFrom(aside->name.number, aside->name.kindMark);
    } else if (!isNamed) {
        // The drop is complete; what is left waits for no one.
        IgnoreFailure([&] { DeleteFilesBeyondFields(database, table); });
    }
    IgnoreFailure([&] { database.WriteBackAllVolumes(); });
}

}  // namespace quenlo
