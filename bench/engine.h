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

/// A SELECT of integer columns, with `?` in the place of each parameter.
struct Query {
    std::string text;
    int32_t columns = 1;
    bool isOrdered = false;
    /// The parameters for one run of it after another.
    std::vector<std::vector<int32_t>> runs = {{}};

    /// Adds a row, given as the product of its columns, to a checksum.
    uint64_t Accumulate(uint64_t sum, uint64_t row) const { return (isOrdered ? sum * 31 : sum) + row; }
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

    /// These two read all columns of a table of rows.
    virtual uint64_t ReadRecords(std::string_view table, std::span<const int32_t> records) = 0;
    virtual uint64_t ScanAllColumns(std::string_view table) = 0;

    virtual uint64_t Select(const Query& query) = 0;
    /// Returns the number of records changed.
    virtual uint64_t Execute(const std::string& statement) = 0;

    virtual void WriteBlobs(uint32_t count, const std::string& data) = 0;
    virtual uint64_t ReadBlobs() = 0;
};

struct Settings {
    std::string folder;
    int32_t cacheKilobytes;
};

/// Each makes a new database in the folder.
std::unique_ptr<Engine> MakeQuenlo(const Settings& settings);
std::unique_ptr<Engine> MakeSQLite(const Settings& settings);
using EngineMaker = decltype(&MakeQuenlo);

inline uint64_t Checksum(int64_t id, int64_t grp, double amount, int64_t day, std::string_view name) {
    return id + grp + static_cast<int64_t>(amount) + day + name.size() + name.back();
}

/// Samples a BLOB, since reading all of it would cost as much as the work that is measured.
inline uint64_t Checksum(std::string_view blob) {
    constexpr size_t kStep = 4000;
    uint64_t sum = blob.size();
    for (size_t i = 0; i < blob.size(); i += kStep)
        sum = sum * 31 + blob[i];
    return sum;
}

}  // namespace quenlo::bench
