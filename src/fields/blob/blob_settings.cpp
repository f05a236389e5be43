// The settings of a BLOB column: its compression and its segment size.
//
// A change of Compressed writes every new chain, then a copy of the value file whose slots name them. Before
// the copy takes the value file's place, the column's "Compressed" property holds a mark:
//
//   flag ~ first segment of the value file ~ first segment of its copy
//
// The flag in front is the one that the old slots were written for, and what a reader that knows nothing of
// the mark takes. The next open tells by the value file's first segment which slots it has, and takes the
// flag that they were written for. The chains that the other slots named stay behind as orphan blocks.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "core/volume/file_stream.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_store.h"
#include "fields/blob/compressor.h"

namespace quenlo {
namespace {

constexpr uint32_t kFirstFormatWithSegment = 0x124;

struct CompressionMark {
    bool compressed = false;
    uint32_t ownFirst = 0;
    uint32_t copyFirst = 0;

    /// Null unless `text` has the form above.
    static std::optional<CompressionMark> Parse(std::string_view text) {
        const size_t first = text.find('~');
        const size_t second = first == std::string_view::npos ? first : text.find('~', first + 1);
        if (second == std::string_view::npos)
            return std::nullopt;
        std::string_view flag = text.substr(0, first);
        std::string_view own = text.substr(first + 1, second - first - 1);
        std::string_view copy = text.substr(second + 1);
        const std::optional<int32_t> compressed = ScanLong(flag);
        const std::optional<uint32_t> ownFirst = ScanULong(own);
        const std::optional<uint32_t> copyFirst = ScanULong(copy);
        if (!compressed || !ownFirst || !copyFirst || !flag.empty() || !own.empty() || !copy.empty() ||
            *ownFirst == *copyFirst)
            return std::nullopt;
        return CompressionMark{
            .compressed = *compressed != 0, .ownFirst = *ownFirst, .copyFirst = *copyFirst};
    }

    std::string Format() const {
        return std::string(compressed ? "1" : "0") + "~" + std::to_string(ownFirst) + "~" +
               std::to_string(copyFirst);
    }
};

std::shared_ptr<KRT_Compressor> MakeCompressor(int32_t level = KRT_ZipCompressor::kBestCompression) {
    if (level < KRT_ZipCompressor::kNoCompression || level > KRT_ZipCompressor::kBestCompression)
        level = KRT_ZipCompressor::kBestCompression;
    return std::make_shared<KRT_ZipCompressor>(static_cast<int16_t>(level));
}

}  // namespace

BF_BLOB::BF_BLOB(FieldSeed seed, FieldType type, FieldFlags flags)
    : BF_ULONG(seed, type, flags & ~kRefusedFlags) {
    if (seed.IsCopy())
        return;
    Column().settings.segmentSize = kDefaultSegmentSize;
    if (HasFlag(FieldFlag::kCompressed))
        Column().settings.compressor = MakeCompressor(KRT_ZipCompressor::kNoCompression);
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

void BF_BLOB::SetFlags(FieldFlags flags, bool save) {
    BF_ULONG::SetFlags(flags & ~FieldFlag::kCompressed, save);
    if ((flags & FieldFlag::kCompressed) != 0 && !HasFlag(FieldFlag::kCompressed) && !IsReadOnly())
        SetCompression(MakeCompressor(), save);
}

void BF_BLOB::ClearFlags(FieldFlags flags, bool save) {
    BF_ULONG::ClearFlags(flags & ~FieldFlag::kCompressed, save);
    if (HasFlag(flags & FieldFlag::kCompressed) && !IsReadOnly())
        SetCompression(nullptr, save);
}

std::vector<BF_BLOB::Rewrite> BF_BLOB::ListChains() {
    std::vector<Rewrite> chains;
    if (!GetStore() || !IsTableOpen())
        return chains;
    RequireUnlocked();
    for (const KRT_BaseField* copy : Column().copies) {
        const auto first = copy->Get<uint32_t>();
        const auto isListed = [&](const Rewrite& chain) { return chain.from == first; };
        if (GetStore()->IsPending(first) && std::none_of(chains.begin(), chains.end(), isListed))
            chains.push_back({.from = first});
    }
    Scan(GetTable()->GetExistingRecords(), [&](RecID record, KRT_BaseField& copy) {
        if (!copy.IsNull())
            chains.push_back({.record = record, .from = copy.Get<uint32_t>()});
    });
    return chains;
}

void BF_BLOB::RewriteChains(std::vector<Rewrite>& chains, KRT_Compressor* compressor, bool throughCopy,
                            bool& placed) {
    BlobStore& store = *GetStore();
    const auto storeNumber = [&](RecID record, uint32_t first) {
        if (record != 0)
            GetValueFile()->WriteNumber(SlotOffset(record, sizeof(first)), first);
    };

    size_t stored = 0;
    // Once the slots name the new chains, so do the records, whatever fails after.
    const ScopeGuard finish([&] {
        if (!placed) {
            for (size_t i = 0; i < stored; ++i)
                storeNumber(chains[i].record, chains[i].from);
            for (const Rewrite& chain : chains)
                store.ReleaseValue(chain.to);
            return;
        }
        for (const Rewrite& chain : chains) {
            RedirectCopies(chain.from, chain.to);
            if (chain.record != 0)
                store.MarkStored(chain.to);
        }
    });
    for (Rewrite& chain : chains)
        chain.to = store.AddValue(store.ReadValue(chain.from, GetCompressor()), compressor);
    // A full disk shows here, while the records still have their old chains.
    store.WriteBack();
    if (throughCopy) {
        ReplaceSlots(chains, placed);
        return;
    }
    for (; stored < chains.size(); ++stored)
        storeNumber(chains[stored].record, chains[stored].to);
    GetValueFile()->WriteBack();
    placed = true;
}

// The slots reach the value file's place at once, in one exchange of the files table, so that no crash leaves
// some of them naming chains of the other form.
void BF_BLOB::ReplaceSlots(const std::vector<Rewrite>& chains, bool& placed) {
    KRT_EmbededFile& slots = *GetValueFile();
    slots.WriteBack();
    KRT_EmbededFile copy(slots.GetVolume(), slots.GetOwnerID(),
                         MakeKindWord(FileKind::kTemporaryCopy, slots.GetSubNumber()));
    // Once installed, the copy's identity names no file, and there is nothing to delete.
    const ScopeGuard dropCopy([&] { copy.Delete(); });
    copy.Delete();
    copy.Create();
    copy.Open();
    std::vector<uint8_t> bytes(static_cast<size_t>(slots.GetLength()));
    if (!bytes.empty()) {
        Require(slots.ReadAt(bytes.data(), 0, static_cast<uint32_t>(bytes.size())) == bytes.size());
        copy.WriteAt(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
    }
    for (const Rewrite& chain : chains) {
        if (chain.record != 0)
            copy.WriteNumber(SlotOffset(chain.record, sizeof(chain.to)), chain.to);
    }
    copy.WriteBack();
    const CompressionMark mark{.compressed = HasFlag(FieldFlag::kCompressed),
                               .ownFirst = slots.GetFirstSegment(),
                               .copyFirst = copy.GetFirstSegment()};
    SaveProperty(FieldProperty::kCompressed, mark.Format());
    FlushProperties();
    // The exchange holds even when storing it fails.
    placed = true;
    const ScopeGuard reopen([&] { slots.Open(); });
    slots.ReplaceWith(copy);
}

void BF_BLOB::SettleSettingChange() {
    FieldTable* const table = GetTable();
    FieldCatalogue* const catalogue =
        GetCatalogueItem() != 0 && table ? table->GetDataBase().GetFieldCatalogue() : nullptr;
    const std::optional<CompressionMark> mark =
        catalogue
            ? CompressionMark::Parse(catalogue->GetProperty(GetCatalogueItem(), FieldProperty::kCompressed))
            : std::nullopt;
    if (!mark)
        return;
    const KRT_EmbededFile& map = table->GetRecordMap();
    const uint32_t first = KRT_EmbededFile(table->GetDataBase().GetDataVolume(), map.GetOwnerID(),
                                           MakeKindWord(map.GetKind(), GetPosition()))
                               .GetFirstSegment();
    const bool compressed = first == mark->copyFirst ? !mark->compressed : mark->compressed;
    KRT_FieldDescriptor& column = Column();
    if (compressed) {
        column.flags |= FieldFlag::kCompressed;
        column.settings.compressor = MakeCompressor(
            ParseLong(catalogue->GetProperty(GetCatalogueItem(), FieldProperty::kCompression)));
    } else {
        column.flags &= ~FieldFlag::kCompressed;
        column.settings.compressor = nullptr;
    }
    // Until it is stored, the mark still tells.
    IgnoreFailure([&] {
        SaveProperty(FieldProperty::kCompressed, compressed);
        SaveCompressionLevel();
        FlushProperties();
    });
}

void BF_BLOB::SetCompression(std::shared_ptr<KRT_Compressor> compressor, bool save) {
    // What the disk names is what a crash leaves: a record deleted since the last flush comes back with the
    // slot that it had, which must name a chain of the column's form.
    if (save && IsTableOpen() && !IsReadOnly())
        GetTable()->Flush();
    std::vector<Rewrite> chains = ListChains();
    const bool throughCopy =
        save && GetCatalogueItem() != 0 && !IsReadOnly() && GetDataBase() &&
        GetDataBase()->GetFieldCatalogue() != nullptr &&
        std::any_of(chains.begin(), chains.end(), [](const Rewrite& chain) { return chain.record != 0; });
    // The flag says how the new chains are to be read: it changes once the slots name them, whatever fails
    // after that.
    bool placed = chains.empty();
    KRT_FieldDescriptor& column = Column();
    const auto takeFlag = [&] {
        column.flags ^= FieldFlag::kCompressed;
        column.settings.compressor = std::move(compressor);
    };
    ScopeGuard takeOnFailure([&] {
        if (placed)
            takeFlag();
    });
    if (!chains.empty())
        RewriteChains(chains, compressor.get(), throughCopy, placed);
    takeOnFailure.Dismiss();
    takeFlag();
    if (save) {
        SaveProperty(FieldProperty::kCompressed, HasFlag(FieldFlag::kCompressed));
        SaveCompressionLevel();
        FlushProperties();
    }
    for (const Rewrite& chain : chains)
        GetStore()->ReleaseValue(chain.from);
}

void BF_BLOB::SaveCompressionLevel() {
    if (const KRT_Compressor* const compressor = GetCompressor())
        SaveProperty(FieldProperty::kCompression, compressor->GetLevel());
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
    SaveCompressionLevel();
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

}  // namespace quenlo
