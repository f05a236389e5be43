// The settings of a BLOB column: its compression and its segment size.

#include <algorithm>

#include "core/base/scope_guard.h"
#include "core/text/number_text.h"
#include "core/volume/file_stream.h"
#include "fields/blob/blob_field.h"
#include "fields/blob/blob_store.h"
#include "fields/blob/compressor.h"

namespace quenlo {
namespace {

constexpr uint32_t kFirstFormatWithSegment = 0x124;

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

void BF_BLOB::RewriteChains(std::vector<Rewrite>& chains, KRT_Compressor* compressor) {
    BlobStore& store = *GetStore();
    const auto storeNumber = [&](RecID record, uint32_t first) {
        if (record != 0)
            GetValueFile()->WriteNumber(SlotOffset(record, sizeof(first)), first);
    };

    size_t stored = 0;
    ScopeGuard undo([&] {
        for (size_t i = 0; i < stored; ++i)
            storeNumber(chains[i].record, chains[i].from);
        for (const Rewrite& chain : chains)
            store.ReleaseValue(chain.to);
    });
    for (Rewrite& chain : chains)
        chain.to = store.AddValue(store.ReadValue(chain.from, GetCompressor()), compressor);
    // A full disk shows here, while the records still have their old chains.
    store.WriteBack();
    for (; stored < chains.size(); ++stored)
        storeNumber(chains[stored].record, chains[stored].to);
    GetValueFile()->WriteBack();
    undo.Dismiss();

    for (const Rewrite& chain : chains) {
        RedirectCopies(chain.from, chain.to);
        if (chain.record != 0)
            store.MarkStored(chain.to);
    }
}

void BF_BLOB::SetCompression(std::shared_ptr<KRT_Compressor> compressor, bool save) {
    std::vector<Rewrite> chains = ListChains();
    if (!chains.empty())
        RewriteChains(chains, compressor.get());

    // The flag says how the new chains are to be read, so nothing that can fail comes before it.
    KRT_FieldDescriptor& column = Column();
    column.flags ^= FieldFlag::kCompressed;
    column.settings.compressor = std::move(compressor);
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
