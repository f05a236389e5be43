#include "core/volume/files_table.h"

#include <algorithm>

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

void KRT_FilesTableEmb::KeepStoredID(uint32_t index) {
    if (mStoredIDs.contains(index))
        return;
    const uint64_t id = index < GetSize() ? mRecords[index].GetID() : 0;
    mStoredIDs.emplace(index, id);
    if (id != 0)
        mStoredHolders.emplace(id, index);
}

void KRT_FilesTableEmb::Rename(uint32_t index, uint32_t owner, uint32_t kindWord) {
    KeepStoredID(index);
    KRT_FilesTableRecord& record = EditRecord(index);
    mIndexByID.emplace(MakeFileID(owner, kindWord), index);
    mIndexByID.erase(record.GetID());
    record.owner = owner;
    record.kindWord = kindWord;
}

void KRT_FilesTableEmb::Remove(uint32_t index) {
    KeepStoredID(index);
    mIndexByID.erase(mRecords[index].GetID());
    if (index + 1 == GetSize()) {
        mRecords.pop_back();
        mChanged.erase(index);
    } else {
        EditRecord(index) = {};
        mFree.insert(index);
    }
}

// A record waits for the one that has its identity on disk, which waits in its turn: the renumbering of a
// table's fields is such a chain. Records in a cycle, which no order of writes keeps apart, go last.
std::vector<std::vector<uint32_t>> KRT_FilesTableEmb::OrderChanges() const {
    std::unordered_map<uint32_t, std::vector<uint32_t>> waiting;
    std::vector<std::vector<uint32_t>> rounds(1);
    std::set<uint32_t> unplaced;
    for (const uint32_t index : mChanged) {
        if (index == kOwnRecord)
            continue;
        const auto holder = mStoredHolders.find(mRecords[index].GetID());
        if (mRecords[index].IsInUse() && holder != mStoredHolders.end() && holder->second != index &&
            mChanged.contains(holder->second)) {
            waiting[holder->second].push_back(index);
            unplaced.insert(index);
        } else {
            rounds.back().push_back(index);
        }
    }
    while (!unplaced.empty()) {
        std::vector<uint32_t> next;
        for (const uint32_t index : rounds.back()) {
            if (const auto found = waiting.find(index); found != waiting.end()) {
                for (const uint32_t follower : found->second) {
                    if (unplaced.erase(follower) != 0)
                        next.push_back(follower);
                }
            }
        }
        if (next.empty())
            next.assign(unplaced.begin(), unplaced.end());
        std::sort(next.begin(), next.end());
        for (const uint32_t index : next)
            unplaced.erase(index);
        rounds.push_back(std::move(next));
    }
    if (mChanged.contains(kOwnRecord))
        rounds.push_back({kOwnRecord});
    return rounds;
}

void KRT_FilesTableEmb::StoreChanges(uint32_t recordSize, ByteOrder order,
                                     const std::function<void(uint64_t, Bytes)>& write,
                                     const std::function<void()>& settle) {
    if (mChanged.empty())
        return;
    std::vector<uint8_t> series;
    const std::vector<std::vector<uint32_t>> rounds = OrderChanges();
    for (size_t round = 0; round < rounds.size(); ++round) {
        const std::vector<uint32_t>& members = rounds[round];
        if (members.empty())
            continue;
        if (round != 0)
            settle();
        // Each series of neighbours in the round is one write, the highest first.
        for (size_t end = members.size(); end != 0;) {
            size_t begin = end - 1;
            while (begin > 0 && members[begin - 1] + 1 == members[begin])
                --begin;
            const uint32_t first = members[begin];
            const uint32_t last = members[end - 1];
            series.resize(size_t{last - first + 1} * recordSize);
            for (uint32_t index = first; index <= last; ++index)
                mRecords[index].Encode({&series[size_t{index - first} * recordSize], recordSize}, order);
            write(uint64_t{first} * recordSize, series);
            for (uint32_t index = first; index <= last; ++index) {
                mChanged.erase(index);
                if (const auto stored = mStoredIDs.find(index); stored != mStoredIDs.end()) {
                    if (const auto holder = mStoredHolders.find(stored->second);
                        holder != mStoredHolders.end() && holder->second == index)
                        mStoredHolders.erase(holder);
                    mStoredIDs.erase(stored);
                }
            }
            end = begin;
        }
    }
    // Records that left the end of the table count no more once its own record is stored.
    mStoredIDs.clear();
    mStoredHolders.clear();
}

}  // namespace quenlo
