#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/first_failure.h"
#include "core/base/task.h"
#include "core/io/output_file.h"

namespace quenlo {

class KRT_BaseField;

/// Writes rows of stored values to a file, whose format is the subclass's. Call `AddField` for each column,
/// and then `Run`.
class KRT_Exporter : public KRT_Task {
public:
    /// The record that holds a column's value in a row, counted from 1; 0 when it is gone, which reads as
    /// NULL.
    using RecordOfRow = std::function<RecID(uint32_t row)>;

    ~KRT_Exporter() override;

    /// The column is read through a copy, so `field` stays as it is.
    void AddField(const KRT_BaseField& field, RecordOfRow recordOfRow);

    /// A failure of the file ends it at once. A value that cannot be read is written as NULL, and the first
    /// such failure is thrown when the file is complete.
    void Run() override;

    uint16_t GetPercentDone() const {
        return mRowCount == 0 ? 0 : static_cast<uint16_t>(uint64_t{100} * mRowsDone / mRowCount);
    }

protected:
    /// Replaces `target` by an empty file.
    KRT_Exporter(std::unique_ptr<KRT_FileWin> target, std::string_view name, uint32_t rowCount);

    /// Appends the text of a value, which is empty for NULL, and what ends it.
    virtual void AppendValue(std::string& output, std::string_view text, bool endsRecord) const = 0;

private:
    struct Column {
        std::unique_ptr<KRT_BaseField> field;
        RecordOfRow recordOfRow;
    };

    void WriteRecord(uint32_t row);
    std::string_view FieldToText(Column& column, uint32_t row);

    OutputFile mTarget;
    const uint32_t mRowCount;
    uint32_t mRowsDone = 0;
    std::vector<Column> mColumns;
    std::string mShortText;
    std::string mLongText;
    FirstFailure mFirstReadFailure;
};

}  // namespace quenlo
