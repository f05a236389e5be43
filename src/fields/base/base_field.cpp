// A field's life: its description, its copies, its table and its flags.

#include "fields/base/base_field.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"

namespace quenlo {
namespace {

// Whether a column is stored or computed is decided by its class and by `SetMethodText` alone.
constexpr FieldFlags kStorageFlags = FieldFlag::kStored | FieldFlag::kMethod;
constexpr FieldFlags kIndexFlags = FieldFlag::kIndexed | FieldFlag::kUnique | FieldFlag::kByWords;

constexpr FieldFlags WithImpliedFlags(FieldFlags flags) {
    return (flags & FieldFlag::kUnique) != 0 ? flags | FieldFlag::kIndexed | FieldFlag::kWasUnique : flags;
}

}  // namespace

KRT_BaseField::KRT_BaseField(FieldSeed seed, FieldType type, FieldFlags flags, uint32_t valueSize) {
    // A copy goes straight to the column it shares: a cursor makes one for each of its columns.
    if (const KRT_BaseField* const copied = seed.GetCopied()) {
        ShareDescription(*copied, nullptr);
        return;
    }
    AllocateValue(valueSize);
    auto column = std::make_shared<KRT_FieldDescriptor>();
    column->name = StoredName(seed.GetName());
    column->type = type;
    column->flags = WithImpliedFlags(flags);
    if ((flags & FieldFlag::kMethod) != 0) {
        column->flags &= ~FieldFlag::kStored;
        column->method = MakeEmptyMethod();
    }
    Join(std::move(column));
}

KRT_BaseField::~KRT_BaseField() {
    Leave();
}

void KRT_BaseField::Join(std::shared_ptr<KRT_FieldDescriptor> column) {
    column->copies.push_back(this);
    if (mColumn)
        Leave();
    mColumn = std::move(column);
}

void KRT_BaseField::Leave() {
    std::vector<KRT_BaseField*>& copies = mColumn->copies;
    copies.erase(std::find(copies.begin(), copies.end(), this));
    if (mColumn->original != this)
        return;

    // These refer to this object or its neighbours in the table. A formula may even hold a copy of its own
    // column, which would keep the description alive for ever.
    mColumn->sortMap.reset();
    mColumn->index.reset();
    if (mColumn->method)
        mColumn->method = MakeEmptyMethod();
    mColumn->original = nullptr;
}

void KRT_BaseField::SetTable(FieldTable& table, bool attach, bool noCompile) {
    mTable = &table;
    mRecord = table.GetCurrentRecord();
    if (!attach)
        return;

    mAttached = true;
    if (mColumn->original && mColumn->original != this)
        return;
    mColumn->original = this;
    if (!noCompile && mColumn->methodText)
        CompileMethodOrReadNull();
    InitFiles();
    CreateIndex();
}

void KRT_BaseField::ShareDescription(const KRT_BaseField& other, FieldTable* table) {
    // The column lists its copies by address: a copy whose construction fails must not be among them.
    if (mValueSize != other.mValueSize)
        AllocateValue(other.mValueSize);
    Join(other.mColumn);
    mOwner = other.mOwner;
    if (FieldTable* const source = table ? table : other.mTable)
        SetTable(*source);
}

std::unique_ptr<KRT_BaseField> KRT_BaseField::MakeCopy() const {
    std::unique_ptr<KRT_BaseField> copy = MakeOfClass(FieldSeed::CopyOf(*this));
    Require(copy != nullptr, ErrorCode::kAssertionNull);
    return copy;
}

KRT_BaseField* KRT_BaseField::FindCopyIn(const FieldTable& table) const {
    for (KRT_BaseField* copy : mColumn->copies) {
        if (copy->mAttached && copy->mTable == &table)
            return copy;
    }
    return nullptr;
}

uint16_t KRT_BaseField::GetPosition() const {
    const KRT_BaseField* const original = mColumn->original;
    return original ? original->mTable->GetFieldPosition(*original) : 0;
}

bool KRT_BaseField::IsReadOnly() const {
    return mTable && mTable->GetDataBase().IsReadOnly();
}

bool KRT_BaseField::IsTableOpen() const {
    return mTable && mTable->GetRecordMap().IsOpen();
}

void KRT_BaseField::SetName(std::string_view name, bool save) {
    if (IsReadOnly())
        return;
    mColumn->name = StoredName(name);
    if (save) {
        SaveProperty(FieldProperty::kName, mColumn->name);
        FlushProperties();
    }
}

void KRT_BaseField::SetFlags(FieldFlags flags, bool save) {
    const FlagRules rules = GetFlagRules();
    flags &= ~(rules.refused | kStorageFlags);
    const FieldFlags excluded = ((GetFlags() | flags) & FieldFlag::kByWords) != 0 ? rules.excludedByWords : 0;
    flags &= ~excluded;
    if ((GetFlags() & flags) == flags || IsReadOnly())
        return;
    flags = WithImpliedFlags(flags);
    ChangeFlags((GetFlags() | flags) & ~excluded, save ? flags | (GetFlags() & excluded) : 0);
}

void KRT_BaseField::ClearFlags(FieldFlags flags, bool save) {
    flags &= ~(GetFlagRules().required | kStorageFlags);
    if (HasFlag(flags) && !IsReadOnly())
        ChangeFlags(GetFlags() & ~flags, save ? flags : 0);
}

void KRT_BaseField::ChangeFlags(FieldFlags flags, FieldFlags toSave) {
    const FieldFlags oldFlags = GetFlags();
    const bool indexChanges = ((flags ^ oldFlags) & kIndexFlags) != 0;
    // An index cannot be built, nor its key-enciphered file given up, without the key; a lost null map takes
    // the index with it.
    if (indexChanges || ((flags ^ oldFlags) & FieldFlag::kNullable) != 0)
        RequireUnlocked();
    const bool hadNullMap = GetNullMap() != nullptr;
    ScopeGuard undo([&] {
        mColumn->flags = oldFlags;
        if (!hadNullMap)
            DeleteNullMap();
        if (indexChanges) {
            DiscardIndex();
            CreateIndex();
        }
    });

    if (indexChanges && GetIndex())
        DiscardIndex();
    mColumn->flags = flags;
    if (!hadNullMap && NeedsNullMap())
        CreateNullMap();
    if (indexChanges && IsTableOpen())
        BuildIndex();
    CreateIndex();
    // Last, because it cannot be undone.
    if (hadNullMap && !NeedsNullMap()) {
        DeleteNullMap();
        DeleteIndex(true);
    }
    undo.Dismiss();

    if (toSave != 0) {
        SaveFlags(toSave);
        FlushProperties();
    }
    // What read as NULL is now a value, or the reverse.
    if (hadNullMap != (GetNullMap() != nullptr) && IsTableOpen()) {
        ReloadCopies();
        RenewDependentMethods();
    }
}

}  // namespace quenlo
