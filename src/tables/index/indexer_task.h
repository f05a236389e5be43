#pragma once

#include "core/base/task.h"

namespace quenlo {

class KRT_SecondaryIndex;

/// Builds a column's index from all records of its table, unless the file exists, and leaves it loaded. After
/// a failure there is no file. The field, its record and a pending edit stay as they are.
class KRT_IndexerTask final : public KRT_Task {
public:
    KRT_IndexerTask(std::string_view name, KRT_SecondaryIndex& index) : KRT_Task(name), mIndex(index) {}

    void Run() override;

private:
    void Fill();

    KRT_SecondaryIndex& mIndex;
};

}  // namespace quenlo
