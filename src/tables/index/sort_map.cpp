/*
 * Holds a rank for each record in a vector and mirrors it to an embedded file. Reads come from the
 * vector alone; `Create` copies the vector out in blocks, and from then on `Write` updates both.
 * The file is found by the owner ID of the table's record map and the field's position, so
 * `DeleteStored` can reach it without a map. `mFile` is null in a map made from a count alone, so
 * methods that use the file test it first.
 */
#include "tables/index/sort_map.h"

#include <algorithm>
#include <array>

#include "core/base/scope_guard.h"
#include "core/volume/embeded_file.h"
#include "fields/base/base_field.h"

namespace quenlo {
namespace {

// The block is also the size of a stack buffer. For 10000 entries, `Create` writes 4096, 4096 and
// 1808 ranks, at byte offsets 0, 16384 and 32768.
constexpr size_t kRanksPerWrite = 4096;

std::unique_ptr<KRT_EmbededFile> MakeFile(KRT_DataFile& volume, const KRT_BaseField& field) {
    return std::make_unique<KRT_EmbededFile>(volume, field.GetTable()->GetRecordMap().GetOwnerID(),
                                             MakeKindWord(FileKind::kSortMap, field.GetPosition()));
}

}  // namespace

KRT_SM::KRT_SM(KRT_DataFile& volume, const KRT_BaseField& field, uint32_t entryCount)
    : mRanks(entryCount), mFile(MakeFile(volume, field)) {}

KRT_SM::KRT_SM(uint32_t entryCount) : mRanks(entryCount) {}

KRT_SM::~KRT_SM() = default;

void KRT_SM::DeleteStored(KRT_DataFile& volume, const KRT_BaseField& field) {
    MakeFile(volume, field)->Delete();
}

void KRT_SM::Create() {
    if (!mFile)
        return;
    mFile->MoveToTempVolumeIfReadOnly();
    mFile->Delete();
    // Covers each step up to `Dismiss`, the two write-backs included, so an exception in any of
    // them deletes the partly written file.
    ScopeGuard discard([&] { mFile->Delete(); });
    mFile->Create();
    mFile->Open();

    const ByteOrder order = mFile->GetByteOrder();
    std::array<uint8_t, kRanksPerWrite * sizeof(uint32_t)> bytes;
    for (size_t first = 0; first < mRanks.size(); first += kRanksPerWrite) {
        const size_t count = std::min(kRanksPerWrite, mRanks.size() - first);
        for (size_t i = 0; i < count; ++i)
            Store(bytes.data() + i * sizeof(uint32_t), mRanks[first + i], order);
        mFile->WriteTo(uint64_t{first} * sizeof(uint32_t), bytes.data(),
                       static_cast<uint32_t>(count * sizeof(uint32_t)));
    }
    mFile->WriteBack();
    mFile->GetVolume().WriteBack();
    discard.Dismiss();
}

void KRT_SM::CloseAndDelete() {
    if (mFile)
        mFile->Delete();
}

uint32_t KRT_SM::Read(RecID record) {
    Require(record < mRanks.size(), ErrorCode::kEndOfFile);
    return mRanks[record];
}

void KRT_SM::Write(RecID record, uint32_t rank) {
    Require(record < mRanks.size(), ErrorCode::kEndOfFile);
    mRanks[record] = rank;
    // Until `Create` has opened the file, a rank goes to the vector only, and `Create` then writes
    // it with the rest.
    if (mFile && mFile->IsOpen())
        mFile->WriteNumber(uint64_t{record} * sizeof(uint32_t), rank);
}

}  // namespace quenlo
