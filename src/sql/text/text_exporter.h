/*
 * Turns each value into delimited text, quoted or plain, and closes it with the delimiter that its
 * place in the record calls for.
 */
#pragma once

#include "core/text/text_helpers.h"
#include "sql/text/delimiters.h"
#include "sql/text/exporter.h"

namespace quenlo {

/// Exports to a file of delimited text.
class KRT_TextExporter final : public KRT_Exporter {
public:
    KRT_TextExporter(std::unique_ptr<KRT_FileWin> target, Delimiters delimiters, std::string_view name,
                     uint32_t rowCount)
        : KRT_Exporter(std::move(target), name, rowCount), mDelimiters(delimiters) {}

private:
    void AppendValue(std::string& output, std::string_view text, bool endsRecord) const override {
        if (mDelimiters.IsQuoted())
            AppendQuoted(output, text, Delimiters::kQuote);
        else
            output += text;
        // When `endsRecord` is set for the last of three values alone, the record holds two field
        // delimiters and one record delimiter.
        output += endsRecord ? mDelimiters.record : mDelimiters.field;
    }

    const Delimiters mDelimiters;
};

}  // namespace quenlo
