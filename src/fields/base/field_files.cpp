// The files of a stored column. They take the owner number of the table's record map, and the column's
// position as their sub-number:
//
//   value file    the record map's kind    one slot for each record number, unless the type says otherwise
//   second file   the type's own kind      VarChar and BLOB types only
//   null map      kNullMap                 bit r - 1 is set when record r is NULL; it may end before the
//   table
//
// A system table keeps them in the description volume, every other table in the data volume.

#include <array>
#include <utility>
#include <vector>

#include "core/base/scope_guard.h"
#include "core/pages/page_file.h"
#include "core/text/number_text.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/base_field.h"
#include "fields/base/type_names.h"

namespace quenlo {
namespace {

template <class Action>
void ForEachFile(const KRT_FieldDescriptor& column, Action&& action) {
    const std::array<KRT_EmbededFile*, 3> files = {column.valueFile.get(), column.secondFile.get(),
                                                   column.nullMap.get()};
    for (KRT_EmbededFile* file : files) {
        if (file)
            action(*file);
    }
}

/// `kind` with the marks of `kFieldKindMarks` replaced by `mark`.
FileKind MarkedKind(FileKind kind, uint16_t mark) {
    const auto bits = static_cast<uint16_t>(kind);
    if ((bits & 0x8000) != 0)
        return kind;
    return static_cast<FileKind>((bits & ~kFieldKindMarks) | mark);
}

void Rename(KRT_EmbededFile& file, uint32_t kindWord) {
    if (file.GetKindWord() == kindWord)
        return;
    if (!file.Exists())
        return file.SetID(file.GetOwnerID(), kindWord);
    // A write that failed among the renumberings of a table would part its fields from their files.
    Require(!file.IsVolumeReadOnly(), ErrorCode::kField);
    file.Relabel(file.GetOwnerID(), kindWord);
}

}  // namespace

bool KRT_BaseField::IsInSystemTable() const {
    return mTable && mTable->GetRecordMap().GetKind() == FileKind::kSystemTable;
}

KRT_DataFile& KRT_BaseField::GetValueVolume() const {
    FieldDataBase& database = mTable->GetDataBase();
    return IsInSystemTable() ? database.GetDescriptionVolume() : database.GetDataVolume();
}

FileId KRT_BaseField::MakeFileId(FileKind kind, uint16_t position) const {
    return {mTable->GetRecordMap().GetOwnerID(), MakeKindWord(kind, position)};
}

void KRT_BaseField::MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& /*secondId*/) {
    mColumn->valueFile = std::make_unique<KRT_EmbededFile>(volume, valueId.owner, valueId.kindWord);
}

void KRT_BaseField::InitFiles() {
    if (IsStored() && !GetValueFile()) {
        const uint16_t position = GetPosition();
        MakeFiles(GetValueVolume(), MakeFileId(mTable->GetRecordMap().GetKind(), position),
                  MakeFileId(FileKind{GetSecondFileKind()}, position));
    }
    if (NeedsNullMap() && !GetNullMap())
        InitNullsFile(GetPosition());
    InheritEncryption();
}

bool KRT_BaseField::NeedsNullMap() const {
    return mColumn->original && HasFlag(FieldFlag::kNullable) && UsesNullMap();
}

void KRT_BaseField::InitNullsFile(uint16_t position) {
    const FileId id = MakeFileId(FileKind::kNullMap, position);
    mColumn->nullMap = std::make_unique<KRT_BitSetFile>(GetValueVolume(), id.owner, id.kindWord);
}

void KRT_BaseField::CreateNullMap() {
    InitNullsFile(GetPosition());
    if (!mTable->GetRecordMap().Exists())
        return;
    KRT_BitSetFile& nullMap = *GetNullMap();
    nullMap.Create();
    if (!IsTableOpen())
        return;
    nullMap.Open();
    nullMap.Resize(mTable->GetHighestRecord());
    if (IsMethod()) {
        DeleteIndex(true);  // It has a key for each value that now counts as NULL.
        UpdateMethodNulls(mTable->GetExistingRecords());
    }
}

void KRT_BaseField::DeleteNullMap() {
    if (const std::unique_ptr<KRT_BitSetFile> nullMap = std::move(mColumn->nullMap))
        nullMap->Delete();
}

void KRT_BaseField::Create(std::span<const FieldFlags> flags) {
    RequireUnlocked();
    CreateFiles();
    SetRecordCount(mTable->GetHighestRecord());
    OpenFiles();
    if (IsMethod())
        UpdateMethodNulls(mTable->GetExistingRecords());
    // Saved below with the rest, so that no flush of the catalogue comes between them.
    for (const FieldFlags flag : flags)
        SetFlags(flag, false);
    BuildIndex();
    // On disk before the catalogue names them, so that a crash leaves no listed field with short files.
    FlushFiles();
    FlushIndex();
    SaveProperties();
}

void KRT_BaseField::CreateFiles() {
    ForEachFile(*mColumn, [](KRT_EmbededFile& file) { file.Create(); });
}

void KRT_BaseField::OpenFiles() {
    ++mColumn->openCount;
    OpenClosedFiles();
    CreateIndex();
}

void KRT_BaseField::OpenClosedFiles() {
    // Without its key, a file's header would read as noise.
    const KRT_EmbededFile* const unreadable = IsLocked() ? GetEncipheredFile() : nullptr;
    ForEachFile(*mColumn, [&](KRT_EmbededFile& file) {
        if (!file.IsOpen() && &file != unreadable)
            file.Open();
    });
}

void KRT_BaseField::FlushFiles() {
    ForEachFile(*mColumn, [](KRT_EmbededFile& file) { file.Flush(); });
}

void KRT_BaseField::CloseFiles() {
    if (mColumn->openCount == 0 || --mColumn->openCount == 0)
        ForEachFile(*mColumn, [](KRT_EmbededFile& file) { file.Close(); });
}

void KRT_BaseField::DeleteFiles() {
    ForEachFile(*mColumn, [](KRT_EmbededFile& file) { file.Delete(); });
}

bool KRT_BaseField::HasFilesOfAnEmptyTable() {
    bool isWhole = true;
    ForEachFile(*mColumn, [&](KRT_EmbededFile& file) {
        auto* const pages = dynamic_cast<KRT_PageFile*>(&file);
        isWhole = isWhole && file.Exists() && !(pages && pages->IsUnfinished());
    });
    return isWhole && HoldsNoValues();
}

bool KRT_BaseField::HoldsNoValues() {
    std::string unused;
    return DiagnoseEmptyTable(unused, false);
}

void KRT_BaseField::SetRecordCount(uint32_t count) {
    if (KRT_EmbededFile* const valueFile = GetValueFile()) {
        const KRT_StFileOpen openValues(*valueFile);
        const KRT_StFileOpen openSecond(GetSecondFile() ? *GetSecondFile() : *valueFile);
        ResizeValueFile(count);
    }
    if (KRT_BitSetFile* const nullMap = GetNullMap()) {
        const KRT_StFileOpen open(*nullMap);
        nullMap->Resize(count);
    }
}

void KRT_BaseField::ResizeValueFile(uint32_t count) {
    const uint64_t length = uint64_t{count} * mValueSize;
    if (GetValueFile()->GetLength() != length)
        GetValueFile()->SetLength(length);
}

void KRT_BaseField::SetPosition(uint16_t position, uint16_t kindMark) {
    DropSortMap();
    std::vector<std::pair<KRT_EmbededFile*, uint32_t>> files;
    ForEachFile(*mColumn, [&](KRT_EmbededFile& file) { files.emplace_back(&file, file.GetKindWord()); });
    if (FieldIndex* const index = GetIndex())
        files.emplace_back(&index->GetFile(), index->GetFile().GetKindWord());

    ScopeGuard undo([&] {
        for (const auto& [file, kindWord] : files)
            Rename(*file, kindWord);
    });
    for (const auto& [file, kindWord] : files)
        Rename(*file, MakeKindWord(MarkedKind(KindOf(kindWord), kindMark), position));
    undo.Dismiss();
}

void KRT_BaseField::TakeFilesFrom(uint16_t number, uint16_t kindMark) {
    std::vector<KRT_EmbededFile*> files;
    ForEachFile(*mColumn, [&](KRT_EmbededFile& file) { files.push_back(&file); });
    if (FieldIndex* const index = GetIndex())
        files.push_back(&index->GetFile());
    for (KRT_EmbededFile* const file : files) {
        KRT_EmbededFile moved(file->GetVolume(), file->GetOwnerID(),
                              MakeKindWord(MarkedKind(file->GetKind(), kindMark), number));
        if (!file->Exists() && moved.Exists())
            moved.Relabel(file->GetOwnerID(), file->GetKindWord());
    }
}

bool KRT_BaseField::Diagnose(std::string& report, bool verbose) {
    if (verbose)
        report += "-----> Field: \"" + GetName() + "\" of type " +
                  std::string(KRT_TypeCodeToName(GetType())) + "\n";

    // No key reads such a column as a whole, so its files are not checked either.
    if (GetKeyChange()) {
        if (verbose)
            report +=
                "Problems found!\n\nA key change was cut short: run it again with the same keys to finish "
                "it.\n\n\n";
        return false;
    }
    bool sound = true;
    std::string problems;
    const bool isUnreadable = IsLeftUnchecked();
    if (GetValueFile() && !isUnreadable) {
        sound = mTable->GetRecordCount() == 0 ? DiagnoseEmptyTable(problems, verbose)
                                              : DiagnoseFileSize(problems, verbose);
        sound &= DiagnoseIndex(problems, verbose);
    }
    if (verbose && isUnreadable)
        report += "Not checked: the field's key was not given.\n\n";
    else if (verbose)
        report += sound ? "All right.\n\n" : "Problems found!\n\n" + problems + "\n\n";
    return sound;
}

bool KRT_BaseField::DiagnoseIndex(std::string& problems, bool verbose) {
    FieldIndex* const index = GetIndex();
    if (!index || !index->GetFile().Exists())
        return true;
    const IndexFaults faults = index->FindFaults();
    const auto name = [&](uint32_t count, std::string_view what) {
        if (count != 0 && verbose) {
            problems += "(!) Index lists " + IntegerText(count) + (count == 1 ? " record " : " records ") +
                        std::string(what) + "\n";
        }
    };
    name(faults.stray, "that the table does not have");
    name(faults.misplaced, "under a key that is not its value's");
    name(faults.repeated, "twice under one key");
    return faults.IsEmpty();
}

bool KRT_BaseField::DiagnoseEmptyTable(std::string& problems, bool verbose) {
    const uint64_t length = GetValueFile()->GetLength();
    if (length != 0 && verbose)
        problems += "Table is empty but size of field file is " + IntegerText(length) + "\n";
    return length == 0;
}

bool KRT_BaseField::DiagnoseFileSize(std::string& problems, bool verbose) {
    const RecID highest = mTable->GetHighestRecord();
    const uint64_t length = GetValueFile()->GetLength();
    const uint64_t slots = length / mValueSize;
    // A file that is or was enciphered ends on a whole unit.
    if (slots == highest || length == RoundUpToUnit(uint64_t{highest} * mValueSize))
        return true;
    if (verbose) {
        problems += "(!) Table has " + IntegerText(highest) + " physical records but field has " +
                    IntegerText(slots) + "\n";
    }
    return false;
}

}  // namespace quenlo
