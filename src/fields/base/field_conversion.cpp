// Changing the type or the maximum length of a column. The new files are written under temporary kinds, which
// a volume frees after a crash, and take the place of the old ones only when they are complete.

#include "core/base/scope_guard.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

void MoveValueFiles(KRT_FieldDescriptor& from, KRT_FieldDescriptor& to) {
    to.valueFile = std::move(from.valueFile);
    to.secondFile = std::move(from.secondFile);
}

void Relabel(KRT_EmbededFile* file, const FileId& id) {
    if (file && file->Exists())
        file->Relabel(id.owner, id.kindWord);
}

}  // namespace

void KRT_BaseField::ConvertFrom(KRT_BaseField& old, bool dropOldIndex) {
    if (!old.GetValueFile())
        return;
    old.RequireUnlocked();
    RequireStorable();
    const uint16_t position = old.GetPosition();
    mTable = old.mTable;
    mColumn->ciphers = old.mColumn->ciphers;
    mColumn->flags |= old.GetFlags() & FieldFlag::kCompressed;

    ScopeGuard undo([&] { DestroyFiles(); });
    MakeFiles(GetValueVolume(), MakeFileId(FileKind::kTemporaryCopy, position),
              MakeFileId(FileKind::kTemporarySecondFile, position));
    // A Text tells NULL by its value, and the new type may need a map for that.
    const bool keepsNulls = UsesNullMap() && (GetFlagRules().refused & FieldFlag::kNullable) == 0;
    if (keepsNulls && old.HasFlag(FieldFlag::kNullable) && !old.GetNullMap())
        InitNullsFile(position);
    DeleteFiles();
    GetEncipheredFile()->SetCiphers(mColumn->ciphers);
    CreateFiles();
    OpenClosedFiles();
    CopyValuesFrom(old);
    FlushFiles();
    if (dropOldIndex)
        old.DiscardIndex();
    // Left by an earlier run, a file of this name would be in the way.
    if (KRT_EmbededFile* const second = GetSecondFile()) {
        const FileId id = MakeFileId(FileKind{GetSecondFileKind()}, position);
        if (!old.GetSecondFile() || old.GetSecondFile()->GetKindWord() != id.kindWord)
            KRT_EmbededFile(second->GetVolume(), id.owner, id.kindWord).Delete();
    }
    undo.Dismiss();
    ReplaceFilesOf(old);
}

// From here on the column has its new files, whatever fails. The old null map stays in use.
void KRT_BaseField::ReplaceFilesOf(KRT_BaseField& old) {
    constexpr uint16_t kNoPosition = 0;
    const uint16_t position = old.GetPosition();
    const std::unique_ptr<KRT_EmbededFile> oldSecond = std::move(old.mColumn->secondFile);
    const std::unique_ptr<KRT_EmbededFile> oldValues = std::move(old.mColumn->valueFile);
    Relabel(oldValues.get(), MakeFileId(FileKind::kTemporaryCopy, kNoPosition));
    Relabel(oldSecond.get(), MakeFileId(FileKind::kTemporarySecondFile, kNoPosition));
    Relabel(GetValueFile(), MakeFileId(mTable->GetRecordMap().GetKind(), position));
    Relabel(GetSecondFile(), MakeFileId(FileKind{GetSecondFileKind()}, position));

    // A deletion that cannot be stored holds all the same, and the next flush stores or reports it.
    for (KRT_EmbededFile* const file : {oldValues.get(), oldSecond.get()}) {
        if (file)
            IgnoreFailure([&] { file->Delete(); });
    }
}

void KRT_BaseField::DestroyFiles() {
    DeleteFiles();
    mColumn->valueFile.reset();
    mColumn->secondFile.reset();
    mColumn->nullMap.reset();
}

void KRT_BaseField::CopyValuesFrom(KRT_BaseField& old) {
    const RecID highest = mTable->GetHighestRecord();
    // No value says which record it should point to.
    const KRT_BitSet converted =
        GetType() == FieldType::kObjectPtr ? KRT_BitSet() : mTable->GetExistingRecords();
    const std::unique_ptr<KRT_BaseField> source = old.MakeCopy();
    for (uint64_t number = 1; number <= highest; ++number) {
        const auto record = static_cast<RecID>(number);
        Clear();
        mValue.null = false;
        if (converted.Include(record)) {
            source->ReadRecord(record);
            AssignFrom(*source);
        }
        WriteRecord(record);
    }
    SetRecordCount(highest);
    Clear();
}

void KRT_BaseField::TakeOver(KRT_BaseField& old) {
    old.DiscardIndex();
    const std::shared_ptr<KRT_FieldDescriptor> converted = mColumn;
    KRT_FieldDescriptor& column = *old.mColumn;
    Join(old.mColumn);
    mTable = old.mTable;
    mOwner = old.mOwner;
    mRecord = old.mRecord;

    const FlagRules rules = GetFlagRules();
    column.type = converted->type;
    column.flags = (column.flags & ~rules.refused) | rules.required;
    // Unique guards the values, and ByWords is only left over from an earlier type.
    if (HasFlag(rules.excludedByWords))
        column.flags &= ~FieldFlag::kByWords;
    if (HasFlag(FieldFlag::kUnique))
        column.flags |= FieldFlag::kIndexed;
    if (converted->settings.language && column.settings.language)
        converted->settings.language = column.settings.language;
    column.settings = converted->settings;

    MoveValueFiles(*converted, column);
    if (converted->nullMap)
        column.nullMap = std::move(converted->nullMap);
    if (!NeedsNullMap())
        IgnoreFailure([&] { DeleteNullMap(); });
    else if (!GetNullMap())
        CreateNullMap();

    // The other copies are of the old class, and must not read the new files.
    for (KRT_BaseField* copy : column.copies) {
        if (copy != this)
            copy->mRecord = 0;
    }
    column.original = nullptr;
    // The caller must get to the table and the catalogue, which still have the old type.
    IgnoreFailure([&] { ReloadCopies(); });
}

void KRT_BaseField::ResizeLike(KRT_BaseField& resized, bool save) {
    KRT_FieldDescriptor& column = *mColumn;
    const uint16_t maxLength = resized.GetSettings().maxLength;
    // A copy that kept its buffer under the new length would be written past its end, so every buffer is
    // there before anything moves. The conversion's own copies come and go, and leave these as they were.
    std::vector<std::pair<KRT_BaseField*, Value>> values = MakeCopyValues(resized.mValueSize);
    if (GetValueFile()) {
        resized.ConvertFrom(*this, maxLength < column.settings.maxLength);
        MoveValueFiles(*resized.mColumn, column);
    } else {
        DiscardIndex();
    }
    column.settings.maxLength = maxLength;
    TakeCopyValues(values, resized.mValueSize);
    // A formula that fails now has failed before, and goes on reading as NULL.
    if (mOwner)
        IgnoreFailure([&] { mOwner->RecompileMethods(); });

    const ScopeGuard catchUp([&] {
        CreateIndex();
        ReloadCopies();
        RenewDependentMethods();
    });
    if (save) {
        SaveProperty(FieldProperty::kMaxLength, maxLength);
        FlushProperties();
    }
}

}  // namespace quenlo
