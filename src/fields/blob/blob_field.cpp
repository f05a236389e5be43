/*
 * The buffer of a stored BLOB field holds the number of the first block of a chain, 0 for NULL,
 * and the data itself is read and written through the store. A change makes a new chain or, where
 * nobody else needs the old data, alters the chain in place. WriteValue then completes the chain,
 * writes its number into the record's slot and gives up the replaced one. Copies of the column may
 * hold the same number, so their buffers are redirected before a chain is released. A method field
 * has no chain; its text is computed at each read.
 */
#include "fields/blob/blob_field.h"

#include <algorithm>

#include "core/base/run_caught.h"
#include "core/base/scope_guard.h"
#include "core/io/file_win.h"
#include "core/text/text_helpers.h"
#include "core/volume/bit_set_file.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_store.h"
#include "fields/blob/chain_slots.h"
#include "fields/blob/held_chains.h"

namespace quenlo {

// The casts here and in GetSlots rest on MakeFiles, which puts objects of these types into the
// column.
BlobStore* BF_BLOB::GetStore() const {
    return static_cast<BlobStore*>(GetSecondFile());
}

ChainSlots& BF_BLOB::GetSlots() const {
    return static_cast<ChainSlots&>(*GetValueFile());
}

KRT_BLOBFile* BF_BLOB::GetBlobFile() const {
    return GetStore();
}

bool BF_BLOB::IsWritable() const {
    RequireUnlocked();
    return GetBlobFile() && !IsReadOnly();
}

ByteOrder BF_BLOB::GetValueOrder() const {
    return GetValueFile() ? GetValueFile()->GetByteOrder() : kNativeByteOrder;
}

uint16_t BF_BLOB::GetSecondFileKind() const {
    return static_cast<uint16_t>(IsInSystemTable() ? FileKind::kSystemSecondFile : FileKind::kBlob);
}

void BF_BLOB::MakeFiles(KRT_DataFile& volume, const FileId& valueId, const FileId& secondId) {
    KRT_DataFile& blobVolume = IsInSystemTable() ? volume : GetDataBase()->GetBlobVolume();
    auto chains =
        std::make_unique<BlobStore>(blobVolume, secondId.owner, secondId.kindWord, GetSegmentSize());
    // The slots are built from the store, so the store is created first and its pointer moved away
    // last; the object itself stays where it is.
    Column().valueFile = std::make_unique<ChainSlots>(volume, valueId.owner, valueId.kindWord, *chains);
    Column().secondFile = std::move(chains);
}

// Reading.

bool BF_BLOB::Evaluate(CompiledMethod& method, const MethodInput& input) {
    mMethodInput = input;
    if (!GetMethodInput(GetRecord()).liveTable)
        SetRecord(input.record);
    // A maximum of 0 is enough, as only the presence of a value counts here and not its text.
    return method.GetStringValue(input, 0).has_value();
}

// The input kept by Evaluate is used only when the field's own input has no live table and names
// the same record; for another record it would give the wrong value.
std::optional<std::string> BF_BLOB::ComputeText(uint32_t maxLength) const {
    // A formula's copy goes on reading the buffers of the table that it was last evaluated for.
    const MethodInput own = GetMethodInput(GetRecord());
    UseOwnDateFormat();
    return GetMethod()->GetStringValue(
        own.liveTable || own.record != mMethodInput.record ? own : mMethodInput, maxLength);
}

bool BF_BLOB::IsNull() const {
    return IsMethod() ? !ComputeText(0) : GetFirstBlock() == 0;
}

uint32_t BF_BLOB::GetDataSize() const {
    RequireUnlocked();
    if (IsMethod())
        return static_cast<uint32_t>(ComputeText(UINT32_MAX).value_or("").size());
    if (GetFirstBlock() == 0 || !GetBlobFile())
        return 0;
    return GetStore()->GetValueSize(GetFirstBlock(), GetCompressor());
}

// A method field returns the number of bytes copied, 0 from the end of the text on. A stored field
// reports the whole buffer size, and NULL fills the buffer with zeros, so ReadAll limits its
// request by GetDataSize first.
uint32_t BF_BLOB::ReadData(MutableBytes buffer, uint32_t offset) const {
    RequireUnlocked();
    if (IsMethod()) {
        const std::string text = ComputeText(UINT32_MAX).value_or("");
        if (offset >= text.size())
            return 0;
        return static_cast<uint32_t>(
            text.copy(reinterpret_cast<char*>(buffer.data()), buffer.size(), offset));
    }
    if (GetFirstBlock() == 0 || !GetBlobFile())
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    else
        GetStore()->ReadValue(buffer, GetFirstBlock(), offset, GetCompressor());
    return static_cast<uint32_t>(buffer.size());
}

std::string BF_BLOB::ReadAll(uint32_t maxLength) const {
    if (IsMethod())
        return ComputeText(maxLength).value_or("");
    std::string data(std::min(GetDataSize(), maxLength), '\0');
    if (!data.empty())
        ReadData({reinterpret_cast<uint8_t*>(data.data()), data.size()});
    return data;
}

std::optional<std::string> BF_BLOB::GetValueAsString(uint32_t maxLength) {
    return KRT_BinaryToHexText(AsBytes(ReadAll(maxLength)), 0);
}

std::optional<std::string> BF_BLOB::GetValueAsXML(uint32_t depth) {
    return BinaryToXML(AsBytes(ReadAll()), depth);
}

KRT_BitSet BF_BLOB::FindWhere(bool (*test)(const BF_BLOB& copy)) const {
    RequireUnlocked();
    KRT_BitSet records = MakeEmptySet();
    if (GetTable()) {
        Scan(GetTable()->GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
            if (test(static_cast<const BF_BLOB&>(copy)))
                records.Add(record);
        });
    }
    return records;
}

KRT_BitSet BF_BLOB::FindNulls() {
    return FindWhere([](const BF_BLOB& copy) { return copy.IsNull(); });
}

// Writing.

// The old keys, of this column or of a formula that reads it, are made from the stored value. And an update
// computes a formula's null bit only when it sees a change.
bool BF_BLOB::NeedsOldValue() const {
    const auto keepsTrack = [](const KRT_BaseField* field) {
        return field->HasFlag(FieldFlag::kIndexed | FieldFlag::kUnique) || field->GetNullMap();
    };
    const std::vector<KRT_BaseField*> methods = FindDependentMethods();
    return keepsTrack(this) || std::any_of(methods.begin(), methods.end(), keepsTrack);
}

// A pending chain may be changed directly. Any other is changed in place only if the record's slot
// names it and no index or formula needs the old value; otherwise the buffer gets a copy to
// change.
void BF_BLOB::PrepareChangeInPlace() {
    if (GetStore()->IsPending(GetFirstBlock()))
        return;
    // The buffer may hold the chain of another record, which is not ours to change.
    uint32_t own = 0;
    if (GetTable()->RecordExists(GetRecord()))
        ReadRecord(GetRecord(), &own);
    // With 7 in the slot and 9 in the buffer, chain 9 is copied. A record that does not exist
    // leaves `own` at 0 and leads to a copy too.
    if (own != GetFirstBlock() || NeedsOldValue())
        DetachValue();
}

void BF_BLOB::WriteData(Bytes data, uint32_t offset) {
    if (!IsWritable())
        return;
    BlobStore& store = *GetStore();
    KRT_Compressor* const compressor = GetCompressor();
    // Offset 0 replaces the whole value, even with shorter data; only other offsets keep what is
    // already there.
    if (offset == 0) {
        Set(store.AddValue(data, compressor));
        return;
    }

    const uint32_t size = GetDataSize();
    // Subtracting avoids a sum that could wrap around 32 bits. A value of 10 bytes can be
    // continued at offset 10 but not at 11, while NULL takes any offset.
    Require(data.size() <= UINT32_MAX - offset && (IsNull() || offset <= size), ErrorCode::kEndOfBLOB);
    if (compressor) {
        // Writing 5 bytes at offset 8 of a 10-byte value gives 13; writing 1 byte there leaves 10.
        const uint32_t length = std::max(size, offset + static_cast<uint32_t>(data.size()));
        Set(store.ChangeCompressed(GetFirstBlock(), length, data, offset, *compressor));
    } else if (IsNull()) {
        Set(store.AddValueAt(offset, data));
    } else {
        PrepareChangeInPlace();
        // The preparation may have put another chain into the buffer, so the first block is read
        // only now.
        store.WriteData(data, GetFirstBlock(), offset);
        MarkSet();
    }
}

void BF_BLOB::Truncate(uint32_t length) {
    // Only an equal length is skipped; a greater one goes on to the store as well.
    if (!IsWritable() || IsNull() || length == GetDataSize())
        return;
    if (KRT_Compressor* const compressor = GetCompressor()) {
        Set(GetStore()->ChangeCompressed(GetFirstBlock(), length, {}, 0, *compressor));
    } else {
        PrepareChangeInPlace();
        GetStore()->SetDataLength(GetFirstBlock(), length);
        MarkSet();
    }
}

void BF_BLOB::SetValueFromXML(std::string_view text) {
    // Empty text leaves the present value as it is, rather than making it NULL.
    if (!text.empty())
        WriteData(KRT_HexTextToBinary(text));
}

void BF_BLOB::ConvertValue(KRT_BaseField& source) {
    // Within one column only the chain number is taken over. Both fields then share the chain
    // until DetachValue gives one of them a copy. A binary source, in contrast, yields an empty
    // value.
    if (IsSameColumn(source))
        Set(source.Get<uint32_t>());
    else if (IsBlobType(source.GetType()))
        WriteData(AsBytes(static_cast<const BF_BLOB&>(source).ReadAll()));
    else
        WriteData(AsBytes(IsBinaryType(source.GetType()) ? "" : source.GetValueAsString().value_or("")));
}

void BF_BLOB::SaveToDiskFile(const std::string& path) const {
    // NULL creates no file, whereas an empty value creates an empty one.
    if (IsNull())
        return;
    const std::string data = ReadAll();
    KRT_FileWin file(path);
    file.Create();
    const KRT_StFileOpen open(file);
    if (!data.empty())
        file.WriteAt(data.data(), 0, static_cast<uint32_t>(data.size()));
    file.Flush();
}

void BF_BLOB::LoadFromDiskFile(const std::string& path) {
    KRT_FileWin file(path);
    const KRT_StFileOpen open(file);
    // Checked before the length is narrowed to 32 bits for the read below.
    Require(file.GetLength() <= UINT32_MAX, ErrorCode::kEndOfBLOB);
    std::vector<uint8_t> data(static_cast<size_t>(file.GetLength()));
    if (!data.empty())
        file.ReadFrom(0, data.data(), static_cast<uint32_t>(data.size()));
    WriteData(data);
}

// The ownership of chains.

BF_BLOB* BF_BLOB::StoredIn(KRT_BaseField& field) {
    return IsBlobType(field.GetType()) && field.IsStored() ? static_cast<BF_BLOB*>(&field) : nullptr;
}

// Gives the buffer a chain of its own. A pending chain is left alone, as no copy is needed to
// change or store it.
void BF_BLOB::DetachValue() {
    if (GetFirstBlock() != 0 && IsWritable() && !GetStore()->IsPending(GetFirstBlock()))
        Set(GetStore()->CopyValue(GetFirstBlock()));
}

// Releases the chain only while it is pending; a stored one still belongs to a record, so the
// buffer just lets go of it.
void BF_BLOB::DiscardValue() {
    if (GetStore() && GetStore()->IsPending(GetFirstBlock()))
        ReleaseChain(GetFirstBlock(), 0);
    SetNull();
}

void BF_BLOB::DiscardOwnValue() {
    const uint32_t first = GetFirstBlock();
    // Another copy with the same number still needs the chain, so then only this buffer is
    // cleared. Two NULL buffers match as well, which does no harm because there is nothing to
    // release.
    const bool shared = std::any_of(Column().copies.begin(), Column().copies.end(), [&](KRT_BaseField* copy) {
        return copy != this && copy->Get<uint32_t>() == first;
    });
    if (shared)
        SetNull();
    else
        DiscardValue();
}

void BF_BLOB::KeepValuePending() {
    if (GetFirstBlock() != 0 && GetStore())
        GetStore()->MarkPending(GetFirstBlock());
}

// Without this a copy would go on holding the number of a released block, which may later carry
// other data.
void BF_BLOB::RedirectCopies(uint32_t first, uint32_t successor) {
    for (KRT_BaseField* copy : Column().copies) {
        if (copy->Get<uint32_t>() == first)
            Store(copy->GetBuffer(), successor);
    }
}

void BF_BLOB::ReleaseChain(uint32_t first, uint32_t successor) {
    RedirectCopies(first, successor);
    GetStore()->ReleaseValue(first);
}

void BF_BLOB::ReleaseReplacedChain(uint32_t first, uint32_t successor) {
    RedirectCopies(first, successor);
    // The release waits for the value file: until the slot is stored, the one on the disk may
    // still name the old chain, whose blocks must not be reused before that.
    GetStore()->ReleaseWhenStored(first, *GetValueFile());
}

void BF_BLOB::WriteValue(RecID record) {
    // The slot of a record that is being added may still name a chain of its deleted predecessor.
    uint32_t replaced = 0;
    if (HasOldValue()) {
        ReadRecord(record, &replaced);
        // An equal number means that the value is unchanged or was changed in place, so the slot
        // is already right.
        if (replaced == GetFirstBlock())
            return;
        // The buffer may name a chain that another record owns. Storing that number would make two
        // slots share one chain, so it is copied first unless it is pending.
        DetachValue();
    }
    if (mHolder && HasOldValue())
        mHolder->Hold(*this, replaced, GetFirstBlock());
    // The chain is completed before any slot names it, and marked as stored only after the slot is
    // written. If the write throws, the chain is still pending and DiscardValue can release it.
    GetStore()->CompleteValue(GetFirstBlock(), GetCompressor());
    WriteSlot(record, replaced);
    GetStore()->MarkStored(GetFirstBlock());
    // With a holder, the replaced chain has been handed to it above and is not released here.
    if (replaced != 0 && !mHolder)
        ReleaseReplacedChain(replaced, GetFirstBlock());
}

void BF_BLOB::WriteSlot(RecID record, uint32_t replaced) {
    ChainSlots& slots = GetSlots();
    const uint32_t written = GetFirstBlock();
    // Asked before the new chain is noted for the same record.
    const bool replacedInCacheOnly = replaced != 0 && slots.IsUnstored(record, replaced);
    // Noted before the write, which a file written through stores at once.
    slots.NoteUnstored(record, written);
    // If the write throws, nobody knows what the slot holds, so the note about it is dropped.
    ScopeGuard unknown([&] { slots.Forget(record); });
    BF_ULONG::WriteValue(record);
    unknown.Dismiss();
    // Only a slot that no store met on the way tells that the disk never had the replaced chain in it.
    if (replacedInCacheOnly && slots.IsUnstored(record, written))
        GetStore()->MarkNeverStored(replaced);
}

// The slot names `written`, or still `replaced` when the write stopped short of it. The buffer keeps the
// new value throughout.
void BF_BLOB::PutBackChain(RecID record, uint32_t replaced, uint32_t written, bool wasNull) {
    // What the slot names from here on may reach the disk at any time.
    GetSlots().Forget(record);
    GetStore()->MarkMaybeStored(replaced);
    uint32_t stored = 0;
    ReadRecord(record, &stored);
    // With 5 replaced by 9, a slot that names 5 needs no write and one that names 9 is set back to
    // 5. Any other number means that the slot has moved on, and everything is left alone.
    if (stored != replaced) {
        if (stored != written)
            return;
        const uint32_t kept = GetFirstBlock();
        // The base class writes what the buffer holds, so the old number is put there for the
        // write; the guard brings the new one back even if both attempts fail.
        const ScopeGuard restore([&] { Store(GetBuffer(), kept); });
        Store(GetBuffer(), replaced);
        TryTwice([&] { BF_ULONG::WriteValue(record); });
    }
    if (KRT_BitSetFile* const nullMap = GetNullMap(); nullMap && nullMap->GetBit(record) != wasNull)
        TryTwice([&] { nullMap->SetBit(record, wasNull); });
    // No slot names the new chain any more, so it is pending again and can be either written once
    // more or discarded.
    if (written != 0)
        GetStore()->MarkPending(written);
    SetChanged(true);
}

void BF_BLOB::DeleteRecord(RecID record) {
    uint32_t first = 0;
    if (GetBlobFile())
        ReadRecord(record, &first);
    if (first != 0) {
        // The copies drop the number at once, but the chain itself waits for the record's removal
        // to be stored, because until then the disk still has the record that names it.
        RedirectCopies(first, 0);
        GetStore()->ReleaseWithRecord(first, GetTable()->GetRecordRemovals());
    }
}

void BF_BLOB::ReleaseChainsOfGoneRecords() {
    if (GetBlobFile() && IsWritable())
        GetStore()->ReleaseChainsOfStoredRemovals();
}

void BF_BLOB::ForgetAllRecords() {
    // Only the buffers are cleared; no chain is released here.
    for (KRT_BaseField* copy : Column().copies)
        Store(copy->GetBuffer(), uint32_t{0});
}

}  // namespace quenlo
