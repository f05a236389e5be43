/*
 * Loads delimited text into the target fields, one record per call. `Analyse` reads the first
 * record for the column count and an estimate of the records, then rewinds so that the import
 * starts with it. Both use one reader, whose position also gives the progress.
 */
#include "sql/text/text_importer.h"

#include "fields/base/base_field.h"

namespace quenlo {
namespace {

using End = DelimitedReader::End;

/// A number or a date is converted whole: cutting its text would change its value.
std::string_view CutToFit(std::string_view text, const KRT_BaseField& target) {
    // With a maximum of 10, a text of 14 keeps its first 10.
    return target.HasNumberSlots() ? text : text.substr(0, target.GetMaxTextLength());
}

}  // namespace

KRT_TextImporter::KRT_TextImporter(std::unique_ptr<KRT_File> source, Delimiters delimiters,
                                   std::string_view name, std::vector<KRT_IndexedTable*> levels)
    : KRT_Importer(name, std::move(levels)), mSource(std::move(source)), mReader(*mSource, delimiters) {
    mSource->Open();
}

void KRT_TextImporter::Analyse() {
    mShape.isValid = mSource->IsEmpty();
    if (mShape.isValid)
        return;
    End end = End::kField;
    for (; end == End::kField; ++mShape.columnCount)
        end = mReader.ReadField(nullptr);
    mShape.isValid = end == End::kRecord;
    // The reader now stands just after the first record: 50 of 1000 bytes give an estimate of 20.
    mShape.estimatedRecords = mSource->GetLength() / mReader.GetPosition();
    mReader.Rewind();
}

uint16_t KRT_TextImporter::GetPercentDone() const {
    return mSource->IsEmpty() ? 0 : static_cast<uint16_t>(100 * mReader.GetPosition() / mSource->GetLength());
}

void KRT_TextImporter::ReadRecord() {
    End end = End::kField;
    for (size_t column = 0; end == End::kField; ++column) {
        KRT_BaseField* const target = GetTarget(column);
        // A column without a target is still read, to get past it.
        end = mReader.ReadField(target ? &mFieldText : nullptr);
        // An empty text leaves the target field untouched.
        if (target && !mFieldText.empty())
            target->SetValueFromText(CutToFit(mFieldText, *target));
    }
}

}  // namespace quenlo
