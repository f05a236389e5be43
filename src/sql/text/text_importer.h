#pragma once

#include <memory>
#include <string>

#include "core/io/file.h"
#include "sql/text/delimited_reader.h"
#include "sql/text/importer.h"

namespace quenlo {

/// Imports a file of delimited text. It is valid when it is empty, or its first record ends with the record
/// delimiter.
class KRT_TextImporter final : public KRT_Importer {
public:
    /// Holds `source` open.
    KRT_TextImporter(std::unique_ptr<KRT_File> source, Delimiters delimiters, std::string_view name,
                     std::vector<KRT_IndexedTable*> levels);

    void Analyse() override;
    uint16_t GetPercentDone() const override;

private:
    bool IsAtEnd() override { return mReader.IsAtEnd(); }
    void ReadRecord() override;

    std::unique_ptr<KRT_File> mSource;
    DelimitedReader mReader;
    std::string mFieldText;
};

}  // namespace quenlo
