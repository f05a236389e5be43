// Following the elements of an XML dump.

#include "objects/dump/xml_state.h"

#include <algorithm>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"

namespace quenlo {

/// In groups, whose order counts.
enum class ENX_DumpXMLState::Element : uint8_t {
    kUnknown,
    // Known, but without effect. Unlike kUnknown it closes the open leaf, so its text is dropped.
    kIgnored,

    // Containers, whose text is not collected. StartContainer and EndContainer act on them.
    kDatabaseDesc,
    kBaseObjectDesc,
    kFieldDesc,
    kDatabaseData,
    kBaseObjectData,
    kRecord,

    // Settings of the database, which EndLeaf passes to TakeSetting.
    kDatabaseMode,
    kDatabaseSegment,
    kSchemaVersion,
    kDateFormat,
    kDateSeparator,
    kTimeSeparator,

    // Properties of a field, refused by StartElement unless a FieldDesc is open.
    kType,
    kIndexed,
    kUnique,
    kNullable,
    kIndexByWords,
    kCompressed,
    kSizeOrTarget,
    kLanguageOrControl,
    kMethod,

    // Lies beyond kFirstFieldLeaf as well, so StartElement and EndLeaf test for it before they
    // compare with that bound.
    kValue,

    // StartElement and EndLeaf compare against these two bounds, so a new element must be placed
    // within its own group.
    kFirstLeaf = kDatabaseMode,
    kFirstFieldLeaf = kType,
};

namespace {

std::string NameOf(const char* attribute) {
    if (!attribute)
        throw xENX_ExpectedFieldNotFound();
    return DecodeUTF8(attribute);
}

/// Whether a date's year is written with more than two digits.
bool HasFullYear(std::string_view text, DateOrder order) {
    size_t digits = 0;
    for (int part = order == DateOrder::kYearMonthDay ? 1 : 3; part > 0; --part) {
        text.remove_prefix(digits);
        text.remove_prefix(std::find_if(text.begin(), text.end(), IsDigit) - text.begin());
        digits = std::find_if_not(text.begin(), text.end(), IsDigit) - text.begin();
    }
    return digits > 2;
}

}  // namespace

ENX_DumpXMLState::Element ENX_DumpXMLState::FindElement(std::string_view name) {
    using enum Element;
    // The one that comes again and again stands first.
    static constexpr std::pair<std::string_view, Element> kElements[] = {
        {"Record", kRecord},
        {"DatabaseDesc", kDatabaseDesc},
        {"DatabaseMode", kDatabaseMode},
        {"DatabaseSegment", kDatabaseSegment},
        {"SchemaVersion", kSchemaVersion},
        {"DateFormat", kDateFormat},
        {"DateSeparator", kDateSeparator},
        {"TimeSeparator", kTimeSeparator},
        {"BaseObjectDesc", kBaseObjectDesc},
        {"FieldDesc", kFieldDesc},
        {"Type", kType},
        {"Indexed", kIndexed},
        {"Unique", kUnique},
        {"Nullable", kNullable},
        {"IndexByWords", kIndexByWords},
        {"Compressed", kCompressed},
        {"MaxLength", kSizeOrTarget},
        {"SegmentSize", kSizeOrTarget},
        {"Target", kSizeOrTarget},
        {"Language", kLanguageOrControl},
        {"DeletionControl", kLanguageOrControl},
        {"CompressionLevel", kIgnored},
        {"Method", kMethod},
        {"DatabaseData", kDatabaseData},
        {"BaseObjectData", kBaseObjectData},
        {"RecordCount", kIgnored},
    };
    for (const auto& [known, element] : kElements) {
        if (known == name)
            return element;
    }
    return kUnknown;
}

void ENX_DumpXMLState::StartElement(std::string_view name, const char* attribute) {
    // Inside a record every element is a value, whatever its name, so a field called Type is not
    // mistaken for a description.
    const Element element = mRecordDepth != 0 ? Element::kValue : FindElement(name);
    if (element == Element::kUnknown)
        return;
    mText.clear();
    mLeaf = element >= Element::kFirstLeaf ? std::optional(element) : std::nullopt;

    if (element == Element::kValue) {
        // Record sets the depth to 1 and a value raises it to 2. The end of the value brings it
        // back to 1, and the end of the record to 0, which adds the record.
        ++mRecordDepth;
        // Null for a field that the description lacks; StoreValue then skips the value.
        mValueField = mDataTable->FindFieldDesc(NameOf(attribute));
    } else if (element >= Element::kFirstFieldLeaf && !mDescribedField) {
        throw xENX_ExpectedFieldNotFound();
    } else {
        StartContainer(element, attribute);
    }
}

void ENX_DumpXMLState::AddText(std::string_view piece) {
    if (mLeaf)
        mText += piece;
}

void ENX_DumpXMLState::EndElement(std::string_view name) {
    // The leaf goes first because EndContainer may need it: the end of DatabaseSegment creates the
    // database with the size that was just stored.
    EndLeaf();
    if (mRecordDepth == 0)
        EndContainer(FindElement(name));
    else if (--mRecordDepth == 0)
        AddRecord();
}

void ENX_DumpXMLState::EndDocument() {
    Require(mDataBase.IsOpen(), ErrorCode::kDatabaseIsNotOpened);
    if (!mHasSchema)
        throw xENX_ExpectedBONotFound();
    // Records that stood outside the data section.
    if (std::any_of(mTables.begin(), mTables.end(), [](const auto& table) { return table.isLoading; }))
        RelinkPointers();
}

void ENX_DumpXMLState::StartContainer(Element element, const char* attribute) {
    switch (element) {
        case Element::kBaseObjectDesc: mDescribedTable = &mTables.Add(NameOf(attribute)); break;
        case Element::kFieldDesc:
            if (!mDescribedTable)
                throw xENX_ExpectedBONotFound();
            mDescribedField = &mDescribedTable->fields.Add(NameOf(attribute));
            break;
        case Element::kBaseObjectData:
            // Leaves the previous table before the lookup, which may throw.
            EndTableData();
            mDataTable = FindBaseObjectDesc(NameOf(attribute));
            // The table pointer is set by BuildSchema, so data that comes before the schema is
            // refused here.
            if (!mDataTable || !mDataTable->table)
                throw xENX_ExpectedBONotFound();
            PrepareTableData(*mDataTable);
            break;
        case Element::kRecord:
            if (!mDataTable)
                throw xENX_ExpectedBONotFound();
            // Otherwise a field that this record omits would keep the value of the one before.
            mDataTable->table->ClearRecordBuffer();
            mRecordDepth = 1;
            break;
        default: break;
    }
}

void ENX_DumpXMLState::EndContainer(Element element) {
    switch (element) {
        // A leaf, but its end is the signal to create the database. A DatabaseMode that follows it
        // comes too late to count.
        case Element::kDatabaseSegment: CreateDataBase(); break;
        case Element::kFieldDesc: mDescribedField = nullptr; break;
        case Element::kBaseObjectDesc: mDescribedTable = nullptr; break;
        case Element::kDatabaseDesc: BuildSchema(); break;
        case Element::kBaseObjectData:
            EndTableData();
            mDataBase.Flush();
            break;
        // Waits for the end of all data, since a pointer may aim at a record of a later table.
        case Element::kDatabaseData: RelinkPointers(); break;
        default: break;
    }
}

void ENX_DumpXMLState::EndLeaf() {
    if (!mLeaf)
        return;
    const Element leaf = *mLeaf;
    // Without this the end of the enclosing element, such as Record, would store the last value a
    // second time.
    mLeaf.reset();
    if (leaf == Element::kValue)
        StoreValue();
    else if (leaf >= Element::kFirstFieldLeaf)
        TakeFieldProperty(leaf, DecodeUTF8(mText));
    else if (!mText.empty())
        TakeSetting(leaf, DecodeUTF8(mText));
}

void ENX_DumpXMLState::TakeSetting(Element leaf, std::string_view text) {
    switch (leaf) {
        case Element::kDatabaseMode: mSettings.mode = ParseULong(text); break;
        case Element::kDatabaseSegment: mSettings.segmentSize = ParseULong(text); break;
        case Element::kSchemaVersion: mSettings.schemaVersion = ParseULong(text); break;
        case Element::kDateFormat: mSettings.dateOrder = ParseULong(text); break;
        case Element::kDateSeparator: mSettings.dateSep = text.front(); break;
        case Element::kTimeSeparator: mSettings.timeSep = text.front(); break;
        default: break;
    }
}

void ENX_DumpXMLState::TakeFieldProperty(Element leaf, std::string text) {
    ENX_FieldDesc& field = *mDescribedField;
    const auto takeFlag = [&](FieldFlags flag) {
        // Text that starts with 1 sets the flag; anything else, also empty text, clears it.
        field.flags = text.starts_with('1') ? field.flags | flag : field.flags & ~flag;
    };
    switch (leaf) {
        case Element::kType: field.typeName = std::move(text); break;
        case Element::kIndexed: takeFlag(FieldFlag::kIndexed); break;
        case Element::kUnique: takeFlag(FieldFlag::kUnique); break;
        case Element::kNullable: takeFlag(FieldFlag::kNullable); break;
        case Element::kIndexByWords: takeFlag(FieldFlag::kByWords); break;
        case Element::kCompressed: takeFlag(FieldFlag::kCompressed); break;
        // Kept as text because its meaning depends on the type: CreateField reads it as a target
        // table for an object pointer and as a size otherwise.
        case Element::kSizeOrTarget: field.sizeOrTarget = std::move(text); break;
        case Element::kLanguageOrControl: field.languageOrControl = std::move(text); break;
        case Element::kMethod: field.method = std::move(text); break;
        default: break;
    }
}

void ENX_DumpXMLState::StoreValue() {
    if (!mValueField)
        return;
    // Such a field holds the number from the dump, a record's own or the one a pointer aimed at.
    // RelinkPointers later matches the two and drops the field.
    if (mValueField->temporary)
        return mValueField->temporary->SetValueFromText(mText);
    KRT_BaseField* const field = mValueField->field;
    // The value of a method field is computed, so the dumped one is passed over.
    if (!field || field->IsMethod())
        return;

    // A record may name a field twice. The chain of the first value would then belong to nobody.
    if (BF_BLOB* const blob = BF_BLOB::StoredIn(*field))
        blob->DiscardValue();

    // The year 0044 is meant as it stands, and so is the 0000 of a blank date.
    KRT_DateFormat& dates = mDataBase.EditDateFormat();
    const bool keepsYear = IsDateType(field->GetType()) && HasFullYear(mText, dates.order);
    // A bound of 0 applies to this one value; a year of one or two digits keeps the database's own
    // bound.
    const ScopedValue<uint16_t> centuryBound(dates.bound, keepsYear ? 0 : dates.bound);
    field->SetValueFromXML(mText);
}

}  // namespace quenlo
