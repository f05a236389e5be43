#include "fields/blob/blob_field.h"

#include <algorithm>
#include <vector>

#include "core/base/scope_guard.h"
#include "core/io/file_win.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "core/volume/file_stream.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_file.h"
#include "fields/blob/compressor.h"

namespace quenlo {
namespace {

constexpr FieldFlags kRefusedFlags = FieldFlag::kIndexed | FieldFlag::kUnique | FieldFlag::kNullable;
constexpr uint32_t kFirstFormatWithSegment = 0x124;
constexpr uint32_t kSlotSize = sizeof(uint32_t);

MutableBytes AsMutableBytes(std::string& text) {
    return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}

std::shared_ptr<KRT_Compressor> MakeCompressor(int32_t level = KRT_ZipCompressor::kBestCompression) {
    if (level < KRT_ZipCompressor::kNoCompression || level > KRT_ZipCompressor::kBestCompression)
        level = KRT_ZipCompressor::kBestCompression;
    return std::make_shared<KRT_ZipCompressor>(static_cast<int16_t>(level));
}

/// The values of a BLOB file as seen through a compressor, or through none.
struct Chains {
    KRT_BLOBFile& file;
    KRT_Compressor* compressor;

    uint32_t GetSize(uint32_t first) const {
        const uint32_t stored = file.GetDataLength(first);
        if (!compressor)
            return stored;
        const uint32_t size = file.GetUncompressedLength(first);
        Require(size / KRT_ZipCompressor::kMaxRatio <= stored, ErrorCode::kEndOfBLOB);
        return size;
    }

    void Read(MutableBytes buffer, uint32_t first, uint32_t offset) const {
        if (!compressor) {
            file.ReadData(buffer, first, offset);
            return;
        }
        Require(uint64_t{offset} + buffer.size() <= GetSize(first), ErrorCode::kEndOfBLOB);
        if (buffer.empty())
            return;
        const uint32_t stored = file.GetDataLength(first);
        const MutableBytes work = compressor->BeginDecompress(buffer, offset);
        uint32_t done = 0;
        uint32_t piece = 0;
        do {
            piece = std::min(stored - done, static_cast<uint32_t>(work.size()));
            file.ReadData(work.first(piece), first, done);
            done += piece;
        } while (!compressor->DecompressStep(piece));
    }

    std::vector<uint8_t> ReadAll(uint32_t first) const {
        std::vector<uint8_t> data(first != 0 ? GetSize(first) : 0);
        if (first != 0)
            Read(data, first, 0);
        return data;
    }

    /// Returns the first block of a new chain.
    uint32_t Write(Bytes data) const {
        if (!compressor)
            return file.WriteData(data, 0, 0);
        Require(data.size() <= UINT32_MAX, ErrorCode::kEndOfBLOB);
        uint32_t first = 0;
        ScopeGuard undo([&] { file.FreeChain(first); });
        compressor->BeginCompress(data);
        uint32_t written = 0;
        for (Bytes piece = compressor->CompressStep(); !piece.empty(); piece = compressor->CompressStep()) {
            first = file.WriteData(piece, first, written);
            written += static_cast<uint32_t>(piece.size());
        }
        file.SetUncompressedLength(first, static_cast<uint32_t>(data.size()));
        undo.Dismiss();
        return first;
    }
};

/// A new chain with the same stored bytes.
uint32_t CopyChain(KRT_BLOBFile& file, uint32_t first) {
    const Chains stored = {file, nullptr};
    const uint32_t copy = stored.Write(stored.ReadAll(first));
    file.SetUncompressedLength(copy, file.GetUncompressedLength(first));
    return copy;
}

}  // namespace

BF_BLOB::BF_BLOB(std::string_view name, FieldType type, FieldFlags flags)
    : BF_ULONG(name, type, flags & ~kRefusedFlags) {
    Column().settings.segmentSize = kDefaultSegmentSize;
    if (HasFlag(FieldFlag::kCompressed))
        Column().settings.compressor = MakeCompressor(KRT_ZipCompressor::kNoCompression);
}

FlagRules BF_BLOB::GetFlagRules() const {
    return {.refused = kRefusedFlags};
}

KRT_BLOBFile* BF_BLOB::GetBlobFile() const {
    return static_cast<KRT_BLOBFile*>(GetSecondFile());
}

KRT_Compressor* BF_BLOB::GetCompressor() const {
    if (!HasFlag(FieldFlag::kCompressed))
        return nullptr;
    // The flag can also come from the structure stream, or from the column's earlier type.
    std::shared_ptr<KRT_Compressor>& compressor = Column().settings.compressor;
    if (!compressor)
        compressor = MakeCompressor();
    return compressor.get();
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
    Column().secondFile =
        std::make_unique<KRT_BLOBFile>(blobVolume, secondId.owner, secondId.kindWord, GetSegmentSize());
    BF_ULONG::MakeFiles(volume, valueId, secondId);
}

// Reading.

bool BF_BLOB::Evaluate(CompiledMethod& method, const MethodInput& input) {
    mMethodInput = input;
    if (!GetMethodInput(GetRecord()).liveTable)
        SetRecord(input.record);
    return method.GetStringValue(input, 0).has_value();
}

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
    return Chains{*GetBlobFile(), GetCompressor()}.GetSize(GetFirstBlock());
}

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
        Chains{*GetBlobFile(), GetCompressor()}.Read(buffer, GetFirstBlock(), offset);
    return static_cast<uint32_t>(buffer.size());
}

std::string BF_BLOB::ReadAll(uint32_t maxLength) const {
    if (IsMethod())
        return ComputeText(maxLength).value_or("");
    std::string data(std::min(GetDataSize(), maxLength), '\0');
    if (!data.empty())
        ReadData(AsMutableBytes(data));
    return data;
}

std::optional<std::string> BF_BLOB::GetValueAsString(uint32_t maxLength) {
    return KRT_BinaryToHexText(AsBytes(ReadAll(maxLength)), 0);
}

std::optional<std::string> BF_BLOB::GetValueAsXML(uint32_t depth) {
    const std::string data = ReadAll();
    return data.empty() ? data
                        : "\n" + KRT_BinaryToHexText(AsBytes(data), depth) + "\n" + std::string(depth, '\t');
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

void BF_BLOB::TakeNewChain(uint32_t first) {
    GetBlobFile()->SetPending(first, true);
    Set(first);
}

void BF_BLOB::PrepareChangeInPlace() {
    KRT_BLOBFile& file = *GetBlobFile();
    if (file.IsPending(GetFirstBlock()))
        return;
    // An update needs the old text to find the old keys, and another record's value is not ours to change.
    uint32_t stored = 0;
    if (!HasFlag(FieldFlag::kIndexed | FieldFlag::kUnique) && GetTable()->RecordExists(GetRecord()))
        ReadRecord(GetRecord(), &stored);
    if (stored != GetFirstBlock())
        TakeNewChain(CopyChain(file, GetFirstBlock()));
}

void BF_BLOB::RewriteCompressed(uint32_t length, Bytes data, uint32_t offset) {
    const Chains chains = {*GetBlobFile(), GetCompressor()};
    const uint32_t old = GetFirstBlock();
    std::vector<uint8_t> value = chains.ReadAll(old);
    value.resize(length);
    std::copy(data.begin(), data.end(), value.begin() + offset);
    TakeNewChain(chains.Write(value));
    if (chains.file.IsPending(old))
        ReleaseChain(old, GetFirstBlock());
}

void BF_BLOB::WriteData(Bytes data, uint32_t offset) {
    if (!IsWritable())
        return;
    KRT_BLOBFile& file = *GetBlobFile();
    if (offset == 0) {
        TakeNewChain(Chains{file, GetCompressor()}.Write(data));
        return;
    }

    const uint32_t size = GetDataSize();
    const bool isNull = GetFirstBlock() == 0;
    Require(data.size() <= UINT32_MAX - offset && (isNull || offset <= size), ErrorCode::kEndOfBLOB);
    if (GetCompressor()) {
        RewriteCompressed(std::max(size, offset + static_cast<uint32_t>(data.size())), data, offset);
    } else if (isNull) {
        TakeNewChain(file.WriteData(data, 0, offset));
    } else {
        PrepareChangeInPlace();
        file.WriteData(data, GetFirstBlock(), offset);
        MarkSet();
    }
}

void BF_BLOB::Truncate(uint32_t length) {
    if (!IsWritable() || GetFirstBlock() == 0 || length == GetDataSize())
        return;
    if (GetCompressor()) {
        RewriteCompressed(length, {}, 0);
    } else {
        PrepareChangeInPlace();
        GetBlobFile()->SetDataLength(GetFirstBlock(), length);
        MarkSet();
    }
}

void BF_BLOB::SetValueFromXML(std::string_view text) {
    if (!text.empty())
        WriteData(KRT_HexTextToBinary(text));
}

void BF_BLOB::ConvertValue(KRT_BaseField& source) {
    if (IsSameColumn(source))
        Set(source.Get<uint32_t>());
    else if (IsBlobType(source.GetType()))
        WriteData(AsBytes(static_cast<const BF_BLOB&>(source).ReadAll()));
    else
        WriteData(AsBytes(IsBinaryType(source.GetType()) ? "" : source.GetValueAsString().value_or("")));
}

void BF_BLOB::SaveToDiskFile(const std::string& path) const {
    if (IsNull())
        return;
    const std::string data = ReadAll();
    KRT_FileWin file(path);
    file.Create();
    const KRT_StFileOpen open(file);
    if (!data.empty())
        file.WriteAt(data.data(), 0, static_cast<uint32_t>(data.size()));
}

void BF_BLOB::LoadFromDiskFile(const std::string& path) {
    KRT_FileWin file(path);
    const KRT_StFileOpen open(file);
    Require(file.GetLength() <= UINT32_MAX, ErrorCode::kEndOfBLOB);
    std::vector<uint8_t> data(static_cast<size_t>(file.GetLength()));
    if (!data.empty())
        file.ReadFrom(0, data.data(), static_cast<uint32_t>(data.size()));
    WriteData(data);
}

// The ownership of chains.

void BF_BLOB::DetachValue() {
    if (GetFirstBlock() != 0 && IsWritable() && !GetBlobFile()->IsPending(GetFirstBlock()))
        TakeNewChain(CopyChain(*GetBlobFile(), GetFirstBlock()));
}

void BF_BLOB::DiscardValue() {
    if (GetBlobFile() && GetBlobFile()->IsPending(GetFirstBlock()))
        ReleaseChain(GetFirstBlock(), 0);
    SetNull();
}

void BF_BLOB::ReleaseChain(uint32_t first, uint32_t successor) {
    for (KRT_BaseField* copy : Column().copies) {
        if (copy->Get<uint32_t>() == first)
            Store(copy->GetBuffer(), successor);
    }
    GetBlobFile()->FreeChain(first);
}

void BF_BLOB::WriteValue(RecID record) {
    // The slot of a record that is being added may still name a chain of its deleted predecessor.
    uint32_t replaced = 0;
    if (HasOldValue()) {
        ReadRecord(record, &replaced);
        if (replaced == GetFirstBlock())
            return;
        DetachValue();
    }
    BF_ULONG::WriteValue(record);
    GetBlobFile()->SetPending(GetFirstBlock(), false);
    if (replaced != 0)
        ReleaseChain(replaced, GetFirstBlock());
}

void BF_BLOB::DeleteRecord(RecID record) {
    uint32_t first = 0;
    if (GetBlobFile())
        ReadRecord(record, &first);
    if (first != 0)
        ReleaseChain(first, 0);
}

// Settings.

void BF_BLOB::SetCompression(std::shared_ptr<KRT_Compressor> compressor) {
    struct Rewritten {
        RecID record;  // 0 for a pending chain.
        uint32_t from;
        uint32_t to;
    };

    if (GetBlobFile() && IsTableOpen()) {
        RequireUnlocked();
        KRT_BLOBFile& file = *GetBlobFile();
        const Chains from = {file, GetCompressor()};
        const Chains to = {file, compressor.get()};
        std::vector<Rewritten> chains;
        Scan(GetTable()->GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
            if (copy.Get<uint32_t>() != 0)
                chains.push_back({record, copy.Get<uint32_t>(), 0});
        });
        for (const KRT_BaseField* copy : Column().copies) {
            const auto first = copy->Get<uint32_t>();
            const auto isListed = [&](const Rewritten& chain) { return chain.from == first; };
            if (file.IsPending(first) && std::none_of(chains.begin(), chains.end(), isListed))
                chains.push_back({0, first, 0});
        }

        ScopeGuard undo([&] {
            for (const Rewritten& chain : chains)
                file.FreeChain(chain.to);
        });
        for (Rewritten& chain : chains)
            chain.to = to.Write(from.ReadAll(chain.from));
        undo.Dismiss();

        for (const Rewritten& chain : chains) {
            if (chain.record != 0)
                GetValueFile()->WriteNumber(SlotOffset(chain.record, kSlotSize), chain.to);
            else
                file.SetPending(chain.to, true);
        }
        for (const Rewritten& chain : chains)
            ReleaseChain(chain.from, chain.to);
    }
    Column().settings.compressor = std::move(compressor);
}

void BF_BLOB::SetFlags(FieldFlags flags, bool save) {
    BF_ULONG::SetFlags(flags & ~FieldFlag::kCompressed, save);
    if ((flags & FieldFlag::kCompressed) == 0 || HasFlag(FieldFlag::kCompressed) || IsReadOnly())
        return;
    SetCompression(MakeCompressor());
    if (save)
        SaveProperty(FieldProperty::kCompression, KRT_ZipCompressor::kBestCompression);
    BF_ULONG::SetFlags(FieldFlag::kCompressed, save);
}

void BF_BLOB::ClearFlags(FieldFlags flags, bool save) {
    BF_ULONG::ClearFlags(flags & ~FieldFlag::kCompressed, save);
    if (!HasFlag(flags & FieldFlag::kCompressed) || IsReadOnly())
        return;
    SetCompression(nullptr);
    BF_ULONG::ClearFlags(FieldFlag::kCompressed, save);
}

void BF_BLOB::SetSegmentSize(uint32_t size, bool save) {
    if (IsReadOnly())
        return;
    Column().settings.segmentSize = std::max(size, kMinSegmentSize);
    if (KRT_BLOBFile* const file = GetBlobFile())
        file->SetNewBlockSize(GetSegmentSize());
    if (save) {
        SaveProperty(FieldProperty::kSegment, GetSegmentSize());
        FlushProperties();
    }
}

void BF_BLOB::LoadProperties(FieldCatalogue& catalogue) {
    BF_ULONG::LoadProperties(catalogue);
    TypeSettings& settings = Column().settings;
    settings.segmentSize = ParseULong(catalogue.GetProperty(GetCatalogueItem(), FieldProperty::kSegment));
    if (HasFlag(FieldFlag::kCompressed))
        settings.compressor =
            MakeCompressor(ParseLong(catalogue.GetProperty(GetCatalogueItem(), FieldProperty::kCompression)));
}

RecID BF_BLOB::SaveProperties() {
    const RecID item = BF_ULONG::SaveProperties();
    SaveProperty(FieldProperty::kSegment, GetSegmentSize());
    if (const KRT_Compressor* const compressor = GetCompressor())
        SaveProperty(FieldProperty::kCompression, compressor->GetLevel());
    return item;
}

void BF_BLOB::ReadFromStream(KRT_FileStream& stream, uint32_t formatVersion) {
    BF_ULONG::ReadFromStream(stream, formatVersion);
    if (formatVersion >= kFirstFormatWithSegment)
        Column().settings.segmentSize = stream.Get<uint32_t>();
}

void BF_BLOB::WriteToStream(KRT_FileStream& stream) const {
    BF_ULONG::WriteToStream(stream);
    stream.Put(GetSegmentSize());
}

// Checks.

bool BF_BLOB::DiagnoseEmptyTable(std::string& problems, bool verbose) {
    const bool sizeFits = BF_ULONG::DiagnoseFileSize(problems, verbose);
    KRT_BLOBFile& file = *GetBlobFile();
    const KRT_StFileOpen open(file);
    std::string found;
    if (file.GetBlockCount() != 0)
        found += "(!) Table is empty but BLOB file is not.\n";
    if (file.GetFirstDeletedBlock() != 0)
        found += "(!) Table is empty but DeleteBlock is not ZERO.\n";
    if (verbose)
        problems += found;
    return sizeFits && found.empty();
}

bool BF_BLOB::DiagnoseFileSize(std::string& problems, bool verbose) {
    KRT_BLOBFile& file = *GetBlobFile();
    const KRT_StFileOpen open(file);
    KRT_BitSet used(file.GetBlockCount());
    std::string found;

    const uint64_t slots = GetValueFile()->GetLength() / kSlotSize;
    GetTable()->GetExistingRecords().ForEach([&](RecID record) {
        const auto line = [&] { return "............Record " + IntegerText(record); };
        if (record > slots) {
            found += line() + " is after EOF.\n";
            return;
        }
        uint32_t first = 0;
        ReadRecord(record, &first);
        if (std::string faults; !file.CheckChain(faults, first, used))
            found += line() + " has the following problems.\n" + faults;
    });
    if (std::string faults; !file.CheckDeletedChain(faults, used))
        found += "(!) Problem in the chain of deleted blocks:\n" + faults;
    if (const uint32_t orphans = used.BitCount() - used.Count())
        found += "(!) Minor problem: exists " + IntegerText(orphans) +
                 " orphan segments.(indicate mistake in algorithm.)\n";

    if (verbose)
        problems += found;
    return found.empty();
}

}  // namespace quenlo
