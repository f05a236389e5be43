#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo::bench {

/// A record of the tables "plain" and "keyed". `id` is unique, and `parent` a record number of "parents".
struct Row {
    int32_t id;
    int32_t grp;
    int32_t parent;
    double amount;
    int32_t year, month, day;
    std::string name;
};

/// A query with `?` in the place of each integer, and the integers for one run of it after another.
struct Queries {
    std::string text;
    std::vector<std::vector<int32_t>> runs;
};

/// What the workloads need of an engine. A change is on the disk when its call returns. Every result is a
/// checksum, which must not depend on the engine.
class Engine {
public:
    virtual ~Engine() = default;

    virtual void AddParents(uint32_t count) = 0;
    /// "keyed" has a unique index on `id` and one on `grp`.
    virtual void Add(std::string_view table, std::span<const Row> rows) = 0;
    virtual void BuildIndex(std::string_view table, std::string_view column) = 0;
    /// Makes a table "children" of the rows' `id` and `parent`, with an index on the latter.
    virtual void AddChildren(std::span<const Row> rows) = 0;

    /// These two read all columns of "plain".
    virtual uint64_t ReadRecords(std::span<const int32_t> records) = 0;
    virtual uint64_t ScanAllColumns() = 0;

    /// Sums the first column, an integer; with `ordered` the sum depends on the order of the rows.
    virtual uint64_t Select(const Queries& queries, bool ordered) = 0;
    /// Returns the number of records changed.
    virtual uint64_t Execute(const std::string& statement) = 0;

    virtual void WriteBlobs(uint32_t count, const std::string& data) = 0;
    virtual uint64_t ReadBlobs() = 0;
};

inline constexpr int32_t kCacheSize = 64 << 20;

/// Each makes a new database in `folder`.
std::unique_ptr<Engine> MakeQuenlo(const std::string& folder);
std::unique_ptr<Engine> MakeSQLite(const std::string& folder);

inline uint64_t Checksum(int64_t id, int64_t grp, double amount, int64_t day, std::string_view name) {
    return id + grp + static_cast<int64_t>(amount) + day + name.size() + name.back();
}

inline uint64_t Accumulate(uint64_t sum, int64_t value, bool ordered) {
    return (ordered ? sum * 31 : sum) + value;
}

}  // namespace quenlo::bench
