#include "core/volume/files_table.h"

namespace quenlo {

void KRT_FilesTableEmb::AddLoaded(const KRT_FilesTableRecord& record) {
    if (record.IsInUse())
        mIndexByID.emplace(record.GetID(), GetSize());
    else
        mFree.insert(GetSize());
    mRecords.push_back(record.IsInUse() ? record : KRT_FilesTableRecord{});
}

KRT_FilesTableRecord& KRT_FilesTableEmb::EditRecord(uint32_t index) {
    mChanged.insert(index);
    return mRecords[index];
}

std::optional<uint32_t> KRT_FilesTableEmb::FindRecord(uint64_t id) const {
    const auto found = mIndexByID.find(id);
    return found == mIndexByID.end() ? std::nullopt : std::optional(found->second);
}

uint32_t KRT_FilesTableEmb::Add(uint32_t owner, uint32_t kindWord) {
    const uint32_t index = FindFreeRecord();
    if (index == GetSize())
        AddLoaded({});
    Rename(index, owner, kindWord);
    mFree.erase(index);
    return index;
}

void KRT_FilesTableEmb::Rename(uint32_t index, uint32_t owner, uint32_t kindWord) {
    KRT_FilesTableRecord& record = EditRecord(index);
    mIndexByID.emplace(MakeFileID(owner, kindWord), index);
    mIndexByID.erase(record.GetID());
    record.owner = owner;
    record.kindWord = kindWord;
}

void KRT_FilesTableEmb::Remove(uint32_t index) {
    mIndexByID.erase(mRecords[index].GetID());
    if (index + 1 == GetSize()) {
        mRecords.pop_back();
        mChanged.erase(index);
    } else {
        EditRecord(index) = {};
        mFree.insert(index);
    }
}

void KRT_FilesTableEmb::StoreChanges(uint32_t recordSize, ByteOrder order,
                                     const std::function<void(uint64_t, Bytes)>& write) {
    std::vector<uint8_t> series;
    while (!mChanged.empty()) {
        const uint32_t last = *mChanged.rbegin();
        uint32_t first = last;
        while (first > 0 && mChanged.contains(first - 1))
            --first;
        series.resize(size_t{last - first + 1} * recordSize);
        for (uint32_t index = first; index <= last; ++index)
            mRecords[index].Encode({&series[size_t{index - first} * recordSize], recordSize}, order);
        write(uint64_t{first} * recordSize, series);
        mChanged.erase(mChanged.find(first), mChanged.end());
    }
}

}  // namespace quenlo
