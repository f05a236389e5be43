// Changing the type or the maximum length of a column. The new files are written under temporary kinds, which
// a volume frees after a crash. Complete, they wait under the column's pending names, with the column
// marked in the catalogue, until the catalogue has the new form; only then do they take the column's own
// number. A crash at any point leaves the old form whole or lets the next open finish the new one.

#include <algorithm>
#include <initializer_list>

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"
#include "core/text/number_text.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"
#include "fields/base/conversion_mark.h"

namespace quenlo {
namespace {

/// The pending number is the place with this bit, which the numbers of a table's fields reach only past
/// 16,383 fields, and the drop's aside numbers (bit 15) never have.
constexpr uint16_t kPendingBit = 0x4000;
constexpr uint32_t kMostFieldsPending = kPendingBit - 1;

/// The kinds of the files that hold a column's values, beside its null map and index.
bool IsValueKind(FileKind kind, FileKind valueKind) {
    return kind == valueKind || kind == FileKind::kVarChar || kind == FileKind::kBlob ||
           kind == FileKind::kSystemSecondFile;
}

/// Stores the files tables of the volumes that hold `files`, where their names change.
void StoreNames(std::initializer_list<KRT_EmbededFile*> files) {
    for (KRT_EmbededFile* const file : files) {
        if (file && !file->IsVolumeReadOnly())
            file->GetVolume().WriteBack();
    }
}

void MoveValueFiles(KRT_FieldDescriptor& from, KRT_FieldDescriptor& to) {
    to.valueFile = std::move(from.valueFile);
    to.secondFile = std::move(from.secondFile);
}

/// Gives `file`, when it exists, the identity `id`, in memory; a file that an earlier run left there goes
/// first.
void MoveTo(KRT_EmbededFile* file, const FileId& id) {
    if (!file || !file->Exists() || (file->GetOwnerID() == id.owner && file->GetKindWord() == id.kindWord))
        return;
    KRT_EmbededFile(file->GetVolume(), id.owner, id.kindWord).Delete();
    file->Relabel(id.owner, id.kindWord);
}

}  // namespace

FileId KRT_BaseField::GetPendingFileId(FileKind kind, uint16_t position) const {
    if (mTable->GetFieldCount() > kMostFieldsPending)
        return MakeFileId(static_cast<FileKind>(static_cast<uint16_t>(kind) | kPendingKindMark), position);
    return MakeFileId(kind, static_cast<uint16_t>(kPendingBit | position));
}

void KRT_BaseField::ConvertFrom(KRT_BaseField& old, bool dropOldIndex) {
    if (!old.GetValueFile())
        return;
    old.RequireUnlocked();
    RequireStorable();
    // A conversion that its catalogue could not take yet is finished first: its files have the names that
    // this one's would take.
    old.FinishConversion();
    // A record deleted since the last flush comes back after a crash, and must read as it did.
    old.mTable->Flush();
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
    if (AwaitCatalogue(old, position)) {
        // The mark may have reached the disk with the failure; the files it names are gone, and the next
        // open only drops it.
        undo.Dismiss();
        ScopeGuard unmark([&] {
            DestroyFiles();
            IgnoreFailure([&] {
                if (FieldCatalogue* const catalogue = old.GetWritableCatalogue())
                    catalogue->DeleteProperty(old.GetCatalogueItem(), FieldProperty::kConversionMark);
            });
        });
        old.FlushProperties();
        unmark.Dismiss();
        return;
    }
    undo.Dismiss();
}

bool KRT_BaseField::AwaitCatalogue(KRT_BaseField& old, uint16_t position) {
    FieldCatalogue* const catalogue = old.GetWritableCatalogue();
    if (!catalogue)
        return false;
    MoveTo(GetValueFile(), GetPendingFileId(mTable->GetRecordMap().GetKind(), position));
    MoveTo(GetSecondFile(), GetPendingFileId(FileKind{GetSecondFileKind()}, position));
    // Named on disk before the mark is, so that a mark never names files that are not complete.
    StoreNames({GetValueFile(), GetSecondFile()});
    const KRT_EmbededFile& values = *GetValueFile();
    const ConversionMark mark{
        .newType = GetType(),
        .newMaxLength = GetSettings().maxLength,
        .oldType = old.GetType(),
        .records = mTable->GetHighestRecord(),
        .valueLength =
            KRT_EmbededFile(values.GetVolume(), values.GetOwnerID(), values.GetKindWord()).GetLength()};
    catalogue->SetProperty(old.GetCatalogueItem(), FieldProperty::kConversionMark, mark.Format());
    return true;
}

// Each step is stored before the next begins, so that the disk never has two files under one name: the old
// files become temporary, which a crash frees, then the new ones take the column's number.
void KRT_BaseField::FinishConversion() {
    KRT_FieldDescriptor& column = *mColumn;
    if (!column.replacedValues && !column.replacedSecond && !column.replacedNullMap)
        return;
    constexpr uint16_t kNoPosition = 0;
    const uint16_t position = GetPosition();
    // The catalogue's new form goes first, in case the caller has not stored it yet.
    FlushProperties();
    // No file of the new form has the null map's name, and an open that finds it deletes it.
    if (const std::unique_ptr<KRT_BitSetFile> nullMap = std::move(column.replacedNullMap)) {
        nullMap->Delete();
        StoreNames({nullMap.get()});
    }
    MoveTo(column.replacedValues.get(), MakeFileId(FileKind::kTemporaryCopy, kNoPosition));
    MoveTo(column.replacedSecond.get(), MakeFileId(FileKind::kTemporarySecondFile, kNoPosition));
    StoreNames({column.replacedValues.get(), column.replacedSecond.get()});
    // One by one, so that an open can tell which of them has its place.
    MoveTo(GetSecondFile(), MakeFileId(FileKind{GetSecondFileKind()}, position));
    StoreNames({GetSecondFile()});
    MoveTo(GetValueFile(), MakeFileId(mTable->GetRecordMap().GetKind(), position));
    StoreNames({GetValueFile()});

    // A deletion that cannot be stored holds all the same, and the next flush stores or reports it.
    for (std::unique_ptr<KRT_EmbededFile>* const file : {&column.replacedValues, &column.replacedSecond}) {
        if (*file)
            IgnoreFailure([&] { (*file)->Delete(); });
        file->reset();
    }
    if (FieldCatalogue* const catalogue = GetWritableCatalogue()) {
        catalogue->DeleteProperty(GetCatalogueItem(), FieldProperty::kConversionMark);
        catalogue->Flush();
    }
}

uint16_t KRT_BaseField::LoadMaxLength(FieldCatalogue& catalogue, bool followMark) const {
    const RecID item = GetCatalogueItem();
    const uint32_t stored = ParseULong(catalogue.GetProperty(item, FieldProperty::kMaxLength));
    // A crash may store a conversion's new type without its length, which the mark still has.
    const std::optional<ConversionMark> mark =
        followMark ? ConversionMark::Parse(catalogue.GetProperty(item, FieldProperty::kConversionMark))
                   : std::nullopt;
    if (mark && mark->newType != mark->oldType && mark->newType == GetType())
        return mark->newMaxLength;
    return static_cast<uint16_t>(stored);
}

void KRT_BaseField::SettleConversion() {
    FieldCatalogue* const catalogue = GetCatalogueItem() != 0 ? GetCatalogue() : nullptr;
    const std::optional<ConversionMark> mark = catalogue
                                                   ? ConversionMark::Parse(catalogue->GetProperty(
                                                         GetCatalogueItem(), FieldProperty::kConversionMark))
                                                   : std::nullopt;
    if (!mark)
        return;
    const uint16_t position = GetPosition();
    const uint32_t owner = mTable->GetRecordMap().GetOwnerID();
    const FileKind valueKind = mTable->GetRecordMap().GetKind();
    // A type keeps its second file in a volume of its own, which may not be the one of its value file. A
    // database that has no BLOB volume yet has no file waiting there, and is not given one.
    FieldDataBase& database = mTable->GetDataBase();
    std::vector<KRT_DataFile*> volumes = {&GetValueVolume()};
    for (KRT_DataFile* const volume : {&database.GetDataVolume(), database.FindBlobVolume()}) {
        if (volume && volume->IsOpen() && std::find(volumes.begin(), volumes.end(), volume) == volumes.end())
            volumes.push_back(volume);
    }
    struct Found {
        KRT_DataFile* volume;
        uint32_t kindWord;
        /// The kind that the file has in its column's place.
        FileKind kind;
    };
    std::vector<Found> waiting;
    std::vector<Found> placed;
    for (KRT_DataFile* const volume : volumes) {
        for (const uint32_t kindWord : volume->FindKindWords(owner)) {
            const FileKind kind = UnmarkedKind(KindOf(kindWord));
            if (!IsValueKind(kind, valueKind))
                continue;
            if (kindWord == GetPendingFileId(kind, position).kindWord)
                waiting.push_back({volume, kindWord, kind});
            else if (kind == KindOf(kindWord) && SubNumberOf(kindWord) == position)
                placed.push_back({volume, kindWord, kind});
        }
    }
    // The old files leave the column's number, on disk, before a new one takes it. So a file there is a new
    // one that has taken its place only where it is of a kind of this form and none of that kind waits.
    const auto isWaiting = [&](FileKind kind) {
        return std::any_of(waiting.begin(), waiting.end(),
                           [&](const Found& file) { return file.kind == kind; });
    };
    const auto isOld = [&](FileKind kind) {
        const bool isNewKind = kind == valueKind || kind == FileKind{GetSecondFileKind()};
        return !isNewKind || isWaiting(kind);
    };
    const bool isWritable = !IsReadOnly();
    const auto store = [&] {
        for (KRT_DataFile* const volume : volumes) {
            if (!volume->IsReadOnly())
                volume->WriteBack();
        }
    };
    // Files that another program left under the name, or that no longer hold the table's records, are not
    // the ones that the mark names. The value file may have taken its place already, in a settle cut short.
    const auto waitingValues = std::find_if(waiting.begin(), waiting.end(),
                                            [&](const Found& file) { return file.kind == valueKind; });
    // The table is not open yet: its stored map tells.
    const RecID highest = mTable->ReadHighestRecord();
    const uint64_t valueLength =
        waitingValues == waiting.end()
            ? mark->valueLength.value_or(0)
            : KRT_EmbededFile(*waitingValues->volume, owner, waitingValues->kindWord).GetLength();
    const bool hasShape = mark->HasShape(highest, valueLength);
    if (!waiting.empty() && hasShape && mark->IsNewForm(GetType(), GetSettings().maxLength)) {
        // What the crash left unsaved of the new form, stored while the waiting files still tell that the
        // mark holds the rest of it: a second crash may come before the mark goes.
        if (isWritable && mark->newType != mark->oldType) {
            SaveProperties();
            catalogue->Flush();
        }
        // The new type tells NULL by its value; the old form's null map would be read by a later type.
        if (isWritable && !(UsesNullMap() && HasFlag(FieldFlag::kNullable)))
            KRT_EmbededFile(GetValueVolume(), owner, MakeKindWord(FileKind::kNullMap, position)).Delete();
        // A read-only volume keeps them, under names of its session that no column reads: a column has one
        // old value file and one old second file.
        for (const Found& file : placed) {
            if (!isOld(file.kind))
                continue;
            KRT_EmbededFile old(*file.volume, owner, file.kindWord);
            const FileKind asideKind =
                file.kind == valueKind ? FileKind::kTemporaryCopy : FileKind::kTemporarySecondFile;
            if (file.volume->IsReadOnly())
                old.Relabel(owner, MakeKindWord(asideKind, position));
            else
                old.Delete();
        }
        store();
        for (const Found& file : waiting) {
            KRT_EmbededFile(*file.volume, owner, file.kindWord)
                .Relabel(owner, MakeKindWord(file.kind, position));
        }
    } else {
        for (const Found& file : waiting) {
            if (!file.volume->IsReadOnly())
                KRT_EmbededFile(*file.volume, owner, file.kindWord).Delete();
        }
        // Without the files that it names, the mark is not this column's: a program that does not know it
        // may have changed the column since, and deleted or left them. The column has the catalogue's form.
        TakeStoredMaxLength(*catalogue);
    }
    if (!isWritable)
        return;
    // The old form's index went before the catalogue took the new form, whose index may be half built, and
    // both have the column's name: the open builds it anew from the values.
    CreateIndex();
    if (FieldIndex* const index = GetIndex()) {
        KRT_DataFile& indexVolume = index->GetFile().GetVolume();
        DiscardIndex();
        if (!indexVolume.IsReadOnly())
            indexVolume.WriteBack();
    }
    store();
    catalogue->DeleteProperty(GetCatalogueItem(), FieldProperty::kConversionMark);
    catalogue->Flush();
}

bool KRT_BaseField::IsWaitingForSettle(uint32_t kindWord) const {
    const FileKind kind = UnmarkedKind(KindOf(kindWord));
    if (GetCatalogueItem() == 0 || !IsValueKind(kind, mTable->GetRecordMap().GetKind()) ||
        kindWord != GetPendingFileId(kind, GetPosition()).kindWord)
        return false;
    FieldCatalogue* const catalogue = GetCatalogue();
    return catalogue &&
           ConversionMark::Parse(catalogue->GetProperty(GetCatalogueItem(), FieldProperty::kConversionMark));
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

    column.replacedValues = std::move(column.valueFile);
    column.replacedSecond = std::move(column.secondFile);
    MoveValueFiles(*converted, column);
    if (converted->nullMap)
        column.nullMap = std::move(converted->nullMap);
    if (!NeedsNullMap())
        column.replacedNullMap = std::move(column.nullMap);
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
        if (resized.GetValueFile()) {
            column.replacedValues = std::move(column.valueFile);
            column.replacedSecond = std::move(column.secondFile);
        }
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
    FinishConversion();
}

}  // namespace quenlo
