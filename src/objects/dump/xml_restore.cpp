// Building the database that an XML dump describes.

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/text/language.h"
#include "core/text/number_text.h"
#include "fields/base/type_names.h"
#include "objects/database/database.h"
#include "objects/dump/xml_state.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

constexpr uint8_t kDefaultByteOrder = 0;

/// The value that holds a record's number in the dump.
constexpr const char* kRecordNumber = "RecID";

/// Some types take a flag only after another.
constexpr FieldFlags kFlagOrder[] = {FieldFlag::kNullable, FieldFlag::kUnique, FieldFlag::kByWords,
                                     FieldFlag::kIndexed, FieldFlag::kCompressed};

bool IsPointer(const ENX_FieldDesc& description) {
    const KRT_BaseField* const field = description.field;
    return field && field->GetType() == FieldType::kObjectPtr && !field->IsMethod();
}

/// Whether the values of `field` are not yet the final ones while the records are added.
bool AwaitsRelinking(const KRT_BaseField& field, ENX_BaseObjectDesc& table) {
    CompiledMethod* const method = field.GetMethod();
    return std::any_of(table.fields.begin(), table.fields.end(), [&](const ENX_FieldDesc& pointer) {
        return IsPointer(pointer) &&
               (pointer.field == &field || (method && method->UsesField(*pointer.field)));
    });
}

KRT_BaseField& CreateTemporaryField(ENX_BaseObject& table, std::string name) {
    // A load that failed may have left one of that name, which was then dumped with the rest.
    while (table.FindFieldByName(name))
        name += '_';
    KRT_BaseField* const field = table.CreateField(name, FieldType::kULong);
    Require(field != nullptr, ErrorCode::kCantCreateField);
    return *field;
}

void DropTemporaryField(ENX_BaseObject& table, KRT_BaseField& field) {
    const std::string name = field.GetName();
    try {
        table.DropField(field);
    } catch (const xKRT_Exception&) {
        // Dropping a field also reports a formula that does not compile, which is none of the load's
        // business.
        if (table.FindFieldByName(name))
            throw;
    }
}

void BuildIndexes(ENX_BaseObject& table, FirstFailure& failure) {
    failure.Run([&] { table.GetRecordTable().MakeIndexes(); });
    for (uint32_t position = 1; KRT_BaseField* const field = table.GetField(position); ++position) {
        if (field->GetIndex())
            failure.Run([&] { field->BuildIndex(); });
    }
}

/// Sets each pointer to the record whose `key` is the number in its `dumpedPointer`, or to 0.
void Relink(F_ObjectPTR& pointer, const KRT_BaseField& dumpedPointer, const KRT_BaseField& key) {
    // From the dumped number to the new one. A dump lists its records in this order already.
    std::vector<std::pair<RecID, RecID>> numbers;
    key.Scan(key.GetTable()->GetExistingRecords(), [&](RecID record, const KRT_BaseField& copy) {
        if (const auto dumped = copy.Get<RecID>(); dumped != 0)
            numbers.emplace_back(dumped, record);
    });
    if (!std::is_sorted(numbers.begin(), numbers.end()))
        std::sort(numbers.begin(), numbers.end());

    const KRT_BitSet records = pointer.GetTable()->GetExistingRecords();
    std::vector<RecID> targets(size_t{records.BitCount()} + 1);
    dumpedPointer.Scan(records, [&](RecID record, const KRT_BaseField& copy) {
        const auto dumped = copy.Get<RecID>();
        const auto after = std::upper_bound(numbers.begin(), numbers.end(), std::pair(dumped, UINT32_MAX));
        if (after != numbers.begin() && (after - 1)->first == dumped)
            targets[record] = (after - 1)->second;
    });
    pointer.PointAll(std::move(targets));
}

}  // namespace

void ENX_DumpXMLState::CreateDataBase() {
    if (mDataBase.IsOpen())
        return;
    ScopeGuard closeOnFailure([&] { mDataBase.Close(); });
    mDataBase.Create(mDataBasePath, mSettings.segmentSize, static_cast<uint8_t>(mSettings.mode),
                     kDefaultByteOrder);
    closeOnFailure.Dismiss();
    mHasCreatedDataBase = true;
}

void ENX_DumpXMLState::BuildSchema() {
    Require(mDataBase.IsOpen(), ErrorCode::kDatabaseIsNotOpened);
    CheckTableNames();
    mHasFreeNames = true;
    ApplySettings();

    // All tables come first, since a pointer may aim at a later one.
    for (ENX_BaseObjectDesc& description : mTables) {
        description.table = mDataBase.CreateBaseObject(description.name);
        if (!description.table)
            throw xENX_BaseObjectError();
    }
    for (ENX_BaseObjectDesc& description : mTables) {
        for (ENX_FieldDesc& field : description.fields)
            CreateField(*description.table, field);
        // A formula may name a later field. One that still does not compile reads as NULL.
        IgnoreFailure([&] { description.table->RecompileMethods(); });
    }
    mDataBase.SaveStructure();
    mHasSchema = true;
}

// Before anything is changed, so that a refused dump leaves an open database as it was.
void ENX_DumpXMLState::CheckTableNames() {
    std::unordered_set<std::string> names;
    for (const ENX_BaseObjectDesc& description : mTables) {
        const std::string_view name = StoredName(description.name);
        if (mDataBase.FindBaseObject(name) || !names.insert(UpperCased(name)).second)
            throw xENX_BaseObjectError();
    }
}

void ENX_DumpXMLState::ApplySettings() {
    if (mSettings.schemaVersion)
        mDataBase.SetSchemaVersion(static_cast<uint16_t>(*mSettings.schemaVersion));
    if (mSettings.dateOrder)
        mDataBase.SetDateFormat(static_cast<DateOrder>(*mSettings.dateOrder));
    if (mSettings.dateSep)
        mDataBase.SetDateSep(*mSettings.dateSep);
    if (mSettings.timeSep)
        mDataBase.SetTimeSep(*mSettings.timeSep);
}

void ENX_DumpXMLState::CreateField(ENX_BaseObject& table, ENX_FieldDesc& description) {
    const FieldType type = KRT_TypeNameToCode(description.typeName);
    FieldParameters parameters;
    if (type != FieldType::kObjectPtr)
        parameters.size = ParseULong(description.sizeOrTarget);
    else
        description.target = FindBaseObjectDesc(description.sizeOrTarget);
    if (description.target) {
        description.target->isPointedTo = true;
        parameters.target = description.target->table;
        parameters.deletionControl = static_cast<DeletionControl>(ParseULong(description.languageOrControl));
    }
    if (HoldsCharacters(type))
        parameters.language = &KRT_FindLanguage(description.languageOrControl);
    if (!description.method.empty())
        parameters.method = description.method;

    // A table has its one field for the record number already.
    if (type != FieldType::kRecID)
        description.field = table.CreateField(description.name, type, parameters);
    Require(description.field != nullptr, ErrorCode::kCantCreateField);
    for (const FieldFlags flag : kFlagOrder) {
        if ((description.flags & flag) != 0)
            description.field->SetFlags(flag, true);
    }
}

void ENX_DumpXMLState::PrepareTableData(ENX_BaseObjectDesc& description) {
    if (std::exchange(description.isLoading, true))
        return;
    ENX_BaseObject& table = *description.table;
    for (ENX_FieldDesc& field : description.fields) {
        // While all pointers are 0, every record would be refused as a duplicate.
        if (field.field && field.field->HasFlag(FieldFlag::kUnique) &&
            AwaitsRelinking(*field.field, description))
            field.field->ClearFlags(FieldFlag::kUnique, true);
    }

    if (description.isPointedTo) {
        ENX_FieldDesc* const known = description.FindFieldDesc(kRecordNumber);
        ENX_FieldDesc& number = known ? *known : description.fields.Add(kRecordNumber);
        number.temporary = &CreateTemporaryField(table, "__RDB_KEY");
    }
    for (ENX_FieldDesc& field : description.fields) {
        if (IsPointer(field))
            field.temporary = &CreateTemporaryField(table, field.name + "_RDB_PTR");
    }
    // Building an index at the end is much faster than entering its keys one by one.
    table.GetRecordTable().DropNonUniqueIndexes();
}

void ENX_DumpXMLState::AddRecord() {
    try {
        mDataTable->table->AddRecord();
    } catch (const xKRT_Exception& failure) {
        if (failure.GetCode() != ErrorCode::kFieldIsUnique)
            throw;
    }
}

// The fields may hold a record that was refused, or a part of one.
void ENX_DumpXMLState::EndTableData() {
    const ENX_BaseObjectDesc* const description = std::exchange(mDataTable, nullptr);
    if (!description || !description->table)
        return;
    ENX_BaseObject& table = *description->table;
    table.DiscardBlobValues();
    table.ClearRecordBuffer();
    table.GoTo(table.GetCurrentRecord());
}

void ENX_DumpXMLState::RelinkPointers() {
    EndTableData();
    FirstFailure failure;
    for (ENX_BaseObjectDesc& table : mTables) {
        for (const ENX_FieldDesc& pointer : table.fields) {
            const ENX_FieldDesc* const key =
                pointer.target ? pointer.target->FindFieldDesc(kRecordNumber) : nullptr;
            if (pointer.temporary && key && key->temporary) {
                failure.Run([&] {
                    Relink(static_cast<F_ObjectPTR&>(*pointer.field), *pointer.temporary, *key->temporary);
                });
            }
        }
    }
    DropTemporaryFields(failure);
    failure.Run([&] { mDataBase.Flush(); });
    failure.Rethrow();
}

// Also gives the tables their Unique flags and indexes back.
void ENX_DumpXMLState::DropTemporaryFields(FirstFailure& failure) {
    for (ENX_BaseObjectDesc& table : mTables) {
        if (!std::exchange(table.isLoading, false))
            continue;
        for (ENX_FieldDesc& field : table.fields) {
            if (KRT_BaseField* const temporary = std::exchange(field.temporary, nullptr))
                failure.Run([&] { DropTemporaryField(*table.table, *temporary); });
            if (field.field && (field.flags & FieldFlag::kUnique) != 0)
                failure.Run([&] { field.field->SetFlags(FieldFlag::kUnique, true); });
        }
        BuildIndexes(*table.table, failure);
    }
}

void ENX_DumpXMLState::Interrupt() noexcept {
    FirstFailure unreported;
    unreported.Run([&] { EndTableData(); });
    DropCreatedTables(unreported);
    for (const ENX_BaseObjectDesc& description : mTables) {
        if (description.table && description.isLoading)
            BuildIndexes(*description.table, unreported);
    }
}

// Once their names have been found free, the tables of those names are this load's own, also one that a
// failure left half made. A pointer with records that restrict it may hold up the drop of its target until
// its own table has gone, and a failing disk may refuse a drop once more, so a round that drops none is tried
// again once.
void ENX_DumpXMLState::DropCreatedTables(FirstFailure& failure) noexcept {
    if (!mHasFreeNames)
        return;
    for (int idleRounds = 0; idleRounds < 2;) {
        bool isDropping = false;
        bool isLeft = false;
        for (ENX_BaseObjectDesc& description : mTables) {
            ENX_BaseObject* const table = mDataBase.FindBaseObject(StoredName(description.name));
            if (!table)
                continue;
            const int32_t id = table->GetID();
            failure.Run([&] { table->Drop(); });
            // Once the catalogue has let go of it, a failure to delete its files leaves it dropped.
            if (mDataBase.FindBaseObjectByID(id)) {
                isLeft = true;
                continue;
            }
            description.table = nullptr;
            isDropping = true;
        }
        if (!isLeft)
            return;
        idleRounds = isDropping ? 0 : idleRounds + 1;
    }
}

void ENX_DumpXMLState::Abandon() noexcept {
    FirstFailure unreported;
    unreported.Run([&] { EndTableData(); });
    DropTemporaryFields(unreported);
    if (mHasCreatedDataBase)
        unreported.Run([&] { mDataBase.Close(); });
}

}  // namespace quenlo
