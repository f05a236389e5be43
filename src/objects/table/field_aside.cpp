#include "objects/table/field_aside.h"

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "fields/base/base_field.h"
#include "objects/table/object_table.h"
#include "tables/database/database.h"

namespace quenlo {
namespace {

constexpr uint16_t kAsideMark = 0x8000;
constexpr uint16_t kCountParity = 0x4000;
constexpr uint32_t kMostFieldsAside = 0x3FFF;

bool IsAside(uint32_t kindWord, uint32_t count) {
    return count < kAsideMark && (SubNumberOf(kindWord) & kAsideMark) != 0;
}

// Of the files under a number beyond every field, those that only a field can have. A relation keeps its
// indexes under the table's owner number too, and they stay.
bool IsFieldFileBeyond(uint32_t kindWord, uint32_t count, FileKind valueKind) {
    if (IsAside(kindWord, count))
        return true;
    if (SubNumberOf(kindWord) <= count)
        return false;
    const FileKind kind = KindOf(kindWord);
    return kind == valueKind || kind == FileKind::kVarChar || kind == FileKind::kBlob ||
           kind == FileKind::kSystemSecondFile || kind == FileKind::kNullMap || kind == FileKind::kSortMap;
}

}  // namespace

uint16_t AsideNumber(uint32_t count, uint16_t position) {
    if (count > kMostFieldsAside)
        return 0;
    return static_cast<uint16_t>(kAsideMark | ((count & 1) != 0 ? kCountParity : 0) | position);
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
            if (IsFieldFileBeyond(kindWord, count, valueKind))
                KRT_EmbededFile(*volume, owner, kindWord).Delete();
        }
    }
}

void SettleDroppedField(KRT_DataBase& database, const ENX_ObjectTable& table) {
    const uint32_t owner = table.GetRecordMap().GetOwnerID();
    const OwningArray<KRT_BaseField>& fields = table.GetFields();
    const uint32_t count = fields.Count();
    uint16_t aside = 0;
    for (KRT_DataFile* const volume : database.GetOpenVolumes()) {
        for (const uint32_t kindWord : volume->FindKindWords(owner)) {
            if (IsAside(kindWord, count))
                aside = SubNumberOf(kindWord);
        }
    }
    if (aside == 0)
        return;

    const uint16_t position = aside & kMostFieldsAside;
    const bool isNamed = ((aside & kCountParity) != 0) == ((count & 1) != 0);
    if (isNamed && position > table.GetSystemFieldCount() && position <= count) {
        // The catalogue still names the field: the fields after it take their numbers back, the last one
        // first, so that each number is free when it is taken.
        for (uint32_t later = count; later > position; --later)
            fields.Get(later)->TakeFilesFrom(static_cast<uint16_t>(later - 1));
        fields.Get(position)->TakeFilesFrom(aside);
    } else if (!isNamed) {
        // The drop is complete; what is left waits for no one.
        IgnoreFailure([&] { DeleteFilesBeyondFields(database, table); });
    }
    IgnoreFailure([&] { database.WriteBackAllVolumes(); });
}

}  // namespace quenlo
