// QBaseObject.

#include <algorithm>

#include "host/members.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

using Text = std::string_view;

// Gives the instance a new table in the current database. Without a current database it returns
// quietly and links nothing; `BaseObject_Ctor2` can then try again, and creating an ordinary field
// on an instance that still has no table fails with `kCantCreateField`.
void DeclareTable(HostObject& self, Text name) {
    QNK_DataBase* database = Current().database;
    if (!database)
        return;
    // An instance stands for one table at a time, so the link to a former one is undone before
    // `Link` sets the new one.
    if (QNK_BaseObject* old = KernelOf<QNK_BaseObject>(&self))
        old->GetHostLink().Undo();
    Link(self, database->NewBaseObject(name));
}

// Runs for each new instance, before any constructor method, so the table starts with an empty
// name. While `IsWrappingBaseObject` answers true, nothing is declared here.
void BaseObject_Ctor(HostObject& self) {
    if (!IsWrappingBaseObject())
        DeclareTable(self, {});
}

/// The host has run `BaseObject_Ctor` before, so as a rule the table is there and only lacks its name.
void BaseObject_Ctor2(HostObject& self, Text name) {
    QNK_BaseObject* table = KernelOf<QNK_BaseObject>(&self);
    // Only a table that is neither stored nor named can still be completed in place. If there is
    // none, because no database was current earlier, or if it already has a name or is stored, a
    // fresh one is declared and `DeclareTable` undoes the old link.
    if (table && !table->GetStored() && table->GetName().empty())
        table->CompleteDeclaration(name);
    else
        DeclareTable(self, name);
}

// Calls `Forget`, not the `Undo` with which `DeclareTable` replaces a table. The end of the host
// object does not ask for the table to be deleted.
void BaseObject_Destructor(QNK_BaseObject& table) {
    table.GetHostLink().Forget();
}

uint16_t GetFieldCount(QNK_BaseObject& table) {
    return table.GetFieldCount();
}

QNK_DataBase* GetDataBase(QNK_BaseObject& table) {
    return &table.GetDataBase();
}

// Takes the raw `HostString*` to tell nil from a text: a nil name gives nil without any search.
QNK_Field* FindField(QNK_BaseObject& table, HostString* name) {
    return name ? table.FindField(TextOf(name)) : nullptr;
}

void AddRecord(QNK_BaseObject& table) {
    table.AddRecord();
}

/// A move that lands on a record that has lost the part that it inherits answers true, so that a walk goes
/// on to the records after it, and leaves 523 as the last error.
template <auto kMove, class... Arguments>
bool Move(QNK_BaseObject& table, Arguments... arguments) {
    const bool moved = (table.*kMove)(arguments...);
    // Asked only after a successful move, since a failed one has landed on no record. The error is
    // set directly because an exception would reach `Guarded`, which answers false and so would
    // end the walk. The moves are declared with `kReset`, so the error always belongs to the
    // latest one.
    if (moved && table.HasLostPart())
        gCallState.lastError = ErrorCode::kCorruptedChain;
    return moved;
}

/// "Field n" with the first free n above the number of fields.
std::string AutomaticName(const QNK_BaseObject& table) {
    // With the three fields "Field 1", "Field 2" and "Field 4", the search starts at 4, finds it
    // taken and gives "Field 5"; the gap at 3 stays unused. The sum is 32 bits wide, so even
    // 65,535 fields do not wrap the number to 0. The loop ends because a table has a finite number
    // of fields.
    for (uint32_t number = table.GetFieldCount() + 1U;; ++number) {
        std::string name = "Field " + std::to_string(number);
        if (!table.FindField(name))
            return name;
    }
}

// Every way to create a field ends here. A nil name asks for an automatic one, while an empty
// string that is not nil goes to the table as it is. A missing table and a null answer from the
// table both become `kCantCreateField`, so the host finds a reason in the last error and not just
// a nil result.
QNK_Field* BaseObject_CreateFieldCommon(HostObject& self, HostString* name, FieldType type,
                                        const FieldOptions& options) {
    QNK_BaseObject* table = KernelOf<QNK_BaseObject>(&self);
    Require(table != nullptr, ErrorCode::kCantCreateField);
    QNK_Field* field =
        table->CreateField(name ? std::string(TextOf(name)) : AutomaticName(*table), type, options);
    Require(field != nullptr, ErrorCode::kCantCreateField);
    return field;
}

// The forms of CreateField. Only the one that takes a table can make a pointer.

QNK_Field* CreateField5s(HostObject& self, HostString* name, FieldType type, uint32_t size, Text language,
                         Text method) {
    // The type is a plain integer in the host's declarations, so a pointer type can arrive through
    // any of the general forms. Those without a target all pass through here, which makes this one
    // check enough for them.
    Require(type != FieldType::kObjectPtr, ErrorCode::kMissingFieldParameters);
    FieldOptions options = {.size = size, .language = language};
    // Host code cannot tell the empty string from nil, so both ask for a stored field.
    if (!method.empty())
        options.method = method;
    return BaseObject_CreateFieldCommon(self, name, type, options);
}

// No type that these forms can make has a use for a second number.
QNK_Field* CreateField5(HostObject& self, HostString* name, FieldType type, uint32_t size, int32_t /*unused*/,
                        Text method) {
    return CreateField5s(self, name, type, size, {}, method);
}

QNK_Field* CreateField4(HostObject& self, HostString* name, FieldType type, uint32_t size,
                        int32_t /*unused*/) {
    return CreateField5s(self, name, type, size, {}, {});
}

// Has the same host name and number of parameters as `CreateField4`. The type of `Param2`
// separates them: a string is the language, an integer is dropped.
QNK_Field* CreateField4s(HostObject& self, HostString* name, FieldType type, uint32_t size, Text language) {
    return CreateField5s(self, name, type, size, language, {});
}

QNK_Field* CreateField3(HostObject& self, HostString* name, FieldType type, uint32_t size) {
    return CreateField5s(self, name, type, size, {}, {});
}

QNK_Field* CreateField2(HostObject& self, HostString* name, FieldType type) {
    constexpr FieldType kNeedSize[] = {FieldType::kString, FieldType::kVarChar, FieldType::kBLOB,
                                       FieldType::kText, FieldType::kPicture};
    // This form has no size to give, so it refuses the listed types instead of passing them 0.
    // `kLong`, for example, goes on with size 0. `kObjectPtr` passes this test but is refused with
    // the same code in `CreateField5s`.
    Require(std::ranges::count(kNeedSize, type) == 0, ErrorCode::kMissingFieldParameters);
    return CreateField3(self, name, type, 0);
}

QNK_Field* CreatePointer(HostObject& self, HostString* name, FieldType type, QNK_BaseObject* target,
                         DeletionControl control) {
    Require(type == FieldType::kObjectPtr, ErrorCode::kMissingFieldParameters);
    // An instance without a table gets nil here and no error, unlike the other forms, which reach
    // `kCantCreateField` in `BaseObject_CreateFieldCommon`. The type is tested first, so a wrong
    // one is reported even then.
    if (!KernelOf<QNK_BaseObject>(&self))
        return nullptr;
    return BaseObject_CreateFieldCommon(self, name, type, {.target = target, .deletionControl = control});
}

// The typed creators.

template <FieldType kType>
QNK_Field* CreateFixedWidth(HostObject& self, HostString* name, Text method) {
    // The type is a template argument, so each instantiation is a function of its own that the
    // host can call without passing a type. Size 0 and an empty language stand for what these
    // types do not take.
    return CreateField5s(self, name, kType, 0, {}, method);
}

template <FieldType kType>
QNK_Field* CreateSized(HostObject& self, HostString* name, uint32_t size) {
    return CreateField3(self, name, kType, size);
}

template <FieldType kType>
QNK_Field* CreateTextual(HostObject& self, HostString* name, uint32_t size, Text language, Text method) {
    return CreateField5s(self, name, kType, size, language, method);
}

QNK_Field* CreateObjectPtrField(HostObject& self, HostString* name, QNK_BaseObject* target,
                                DeletionControl control) {
    // Supplies the type itself, so the type check in `CreatePointer` cannot fail on this path.
    return CreatePointer(self, name, FieldType::kObjectPtr, target, control);
}

// Builds the log text and the host declaration from one name. "Long" gives
// "BaseObject_CreateLongField..." and "CreateLongField(inName as string, inMethod as String ) as
// QLong", so `kName` must also be the name of the field's host class without its Q. The record
// holds a bare pointer to the declaration, which is why the text is a compile-time constant and
// not a `std::string`.
template <FixedText kName, FieldType kType>
HostMethodRecord FixedWidthCreator() {
    return Method<kJoined<"BaseObject_Create", kName, "Field...">, kReset, CreateFixedWidth<kType>>(
        kJoined<"Create", kName, "Field(inName as string, inMethod as String ) as Q", kName>.chars);
}

void DeleteField(QNK_BaseObject& table, QNK_Field* field) {
    // A nil field is no failure: nothing is deleted, and the last error stays cleared.
    if (field)
        table.DeleteField(*field);
}

QNK_Field* ChangeType(QNK_BaseObject& table, QNK_Field* field, FieldType type, uint32_t size) {
    // A nil field gives nil without an error. Otherwise the host receives the field that the table
    // returns, which it should use from then on.
    return field ? table.ChangeType(*field, type, size) : nullptr;
}

// clang-format off
HostPropertyRecord gProperties[] = {
    Property("Name",
        Get<"BaseObject_GetName...", kReset, &QNK_BaseObject::GetName>(),
        Set<"BaseObject_SetName...", kReset, &QNK_BaseObject::SetName>()),
    Property("FieldCount", Get<"BaseObject_GetFieldCount...", kReset, GetFieldCount>()),
    Property("RecordCount", Get<"BaseObject_GetRecordCount...", kReset, &QNK_BaseObject::GetRecordCount>()),
    Property("DataBase", Get<"BaseObject_GetDataBase...", kKeep, GetDataBase>()),
    Property("Encrypted", Get<"BaseObject_GetIsEncrypted...", kKeep, &QNK_BaseObject::IsEncrypted>()),
    Property("PhysicalRecordCount",
        Get<"BaseObject_GetPhysicalRecordCount...", kReset, &QNK_BaseObject::GetPhysicalRecordCount>()),
};

// Each declaration must list the parameters of its function in the same order, after the instance.
// The record stores the function as a plain `HostProcedure`, so the compiler cannot compare the
// two, and a change to one needs the same change in the other. Entries may share a host name when
// their parameters differ, as the two `Field` and the seven `CreateField` entries do. The log text
// need not be unique: both entries that create pointers write
// "BaseObject_CreateObjectPtrField...".
HostMethodRecord gMethods[] = {
    Method<"BaseObject_Ctor2...", kKeep, BaseObject_Ctor2>("QBaseObject(inName as String)"),
    Method<"BaseObject_GetField...", kReset, &QNK_BaseObject::GetField>("Field(index as integer) as QField"),
    Method<"BaseObject_GetFieldByName...", kReset, FindField>("Field(name as string) as QField"),
    Method<"BaseObject_SetBlank...", kReset, &QNK_BaseObject::SetBlank>("SetBlank"),
    Method<"BaseObject_AddRecord...", kReset, AddRecord>("AddRecord"),
    Method<"BaseObject_UpdateRecord...", kReset, &QNK_BaseObject::UpdateRecord>("UpdateRecord"),
    Method<"BaseObject_DeleteRecord...", kReset, &QNK_BaseObject::DeleteRecord>("DeleteRecord as Boolean"),
    Method<"BaseObject_DeleteAllRecords...", kReset, &QNK_BaseObject::DeleteAllRecords>("DeleteAllRecords"),
    Method<"BaseObject_FirstRecord...", kReset, Move<&QNK_BaseObject::FirstRecord>>("FirstRecord as Boolean"),
    Method<"BaseObject_LastRecord...", kReset, Move<&QNK_BaseObject::LastRecord>>("LastRecord as Boolean"),
    Method<"BaseObject_PrevRecord...", kReset, Move<&QNK_BaseObject::PrevRecord>>("PrevRecord as Boolean"),
    Method<"BaseObject_NextRecord...", kReset, Move<&QNK_BaseObject::NextRecord>>("NextRecord as Boolean"),
    Method<"BaseObject_GetRecID...", kReset, &QNK_BaseObject::GetRecID>("GetRecID as Integer"),
    Method<"BaseObject_SetRecID...", kReset, Move<&QNK_BaseObject::GoToRecID, RecID>>(
        "GoToRecID(RecID as integer) as Boolean"),
    Method<"BaseObject_Flush...", kReset, &QNK_BaseObject::Flush>("Flush"),

    FixedWidthCreator<"Boolean", FieldType::kBoolean>(),
    FixedWidthCreator<"Byte", FieldType::kByte>(),
    FixedWidthCreator<"Short", FieldType::kShort>(),
    FixedWidthCreator<"UShort", FieldType::kUShort>(),
    FixedWidthCreator<"Medium", FieldType::kMedium>(),
    FixedWidthCreator<"UMedium", FieldType::kUMedium>(),
    FixedWidthCreator<"Long", FieldType::kLong>(),
    FixedWidthCreator<"ULong", FieldType::kULong>(),
    FixedWidthCreator<"LLong", FieldType::kLLong>(),
    FixedWidthCreator<"ULLong", FieldType::kULLong>(),
    FixedWidthCreator<"Float", FieldType::kFloat>(),
    FixedWidthCreator<"Double", FieldType::kDouble>(),
    FixedWidthCreator<"Date", FieldType::kDate>(),
    FixedWidthCreator<"Time", FieldType::kTime>(),
    FixedWidthCreator<"DateTime", FieldType::kDateTime>(),
    Method<"BaseObject_CreateStringField...", kReset, CreateTextual<FieldType::kString>>(
        "CreateStringField(inName as string, inMaxLength as integer, inLanguage as String,"
        " inMethod as String ) as QString"),
    Method<"BaseObject_CreateVarCharField...", kReset, CreateTextual<FieldType::kVarChar>>(
        "CreateVarCharField(inName as string, inMaxLength as integer, inLanguage as String,"
        " inMethod as String ) as QVarChar"),
    Method<"BaseObject_CreateFixedBinaryField...", kReset, CreateSized<FieldType::kFixedBinary>>(
        "CreateFixedBinaryField(inName as string, inMaxLength as integer) as QFixedBinary"),
    Method<"BaseObject_CreateVarBinaryField...", kReset, CreateSized<FieldType::kVarBinary>>(
        "CreateVarBinaryField(inName as string, inMaxLength as integer) as QVarBinary"),
    Method<"BaseObject_CreateBLOBField...", kReset, CreateSized<FieldType::kBLOB>>(
        "CreateBLOBField(inName as string, inSegmentSize as integer) as QBLOB"),
    Method<"BaseObject_CreateTextField...", kReset, CreateTextual<FieldType::kText>>(
        "CreateTextField(inName as string, inSegmentSize as integer, inLanguage as String,"
        " inMethod as String) as QText"),
    Method<"BaseObject_CreatePictureField...", kReset, CreateSized<FieldType::kPicture>>(
        "CreatePictureField(inName as string, inSegmentSize as integer) as QPicture"),
    Method<"BaseObject_CreateObjectPtrField...", kReset, CreateObjectPtrField>(
        "CreateObjectPtrField(inName as string, inTarget as QBaseObject, inDeletionControl as integer)"
        " as QObjectPtr"),

    Method<"BaseObject_CreateField2...", kReset, CreateField2>(
        "CreateField(inName as string, type as integer ) as QField"),
    Method<"BaseObject_CreateField3...", kReset, CreateField3>(
        "CreateField(inName as string, type as integer, Param as integer ) as QField"),
    Method<"BaseObject_CreateField4...", kReset, CreateField4>(
        "CreateField(inName as string, type as integer, Param as integer, Param2 as integer ) as QField"),
    Method<"BaseObject_CreateField4s...", kReset, CreateField4s>(
        "CreateField(inName as string, type as integer, Param as integer, Param2 as String ) as QField"),
    Method<"BaseObject_CreateField5...", kReset, CreateField5>(
        "CreateField(inName as string, type as integer, Param as integer, Param2 as integer,"
        " inMethod as String ) as QField"),
    Method<"BaseObject_CreateField5s...", kReset, CreateField5s>(
        "CreateField(inName as string, type as integer, Param as integer, Param2 as String,"
        " inMethod as String ) as QField"),
    Method<"BaseObject_CreateObjectPtrField...", kReset, CreatePointer>(
        "CreateField(inName as string, type as integer, Pointed as QBaseObject, Control as integer )"
        " as QField"),
    Method<"BaseObject_DeleteField...", kReset, DeleteField>("DeleteField(inFld as QField)"),
    Method<"BaseObject_ChangeType...", kReset, ChangeType>(
        "ChangeType(inFld as QField, NewType as integer, Param1 as Integer ) as QField"),

    Method<"BaseObject_SetEncryption...", kReset, &QNK_BaseObject::SetEncryption>(
        "SetEncryption(inKey as String)"),
    Method<"BaseObject_ChangeEncryption...", kReset, &QNK_BaseObject::ChangeEncryption>(
        "ChangeEncryption(inOldKey as String,inNewKey as String)"),
};
// clang-format on

}  // namespace

// Not const, because the host writes `dataOffset` into the record at registration. The constructor
// here and `BaseObject_Ctor2` both use `kKeep`, so a failure in the first step of construction can
// still be read after the second has succeeded. The destructor uses `kReset`, so the end of an
// instance clears the last error.
HostClassRecord gBaseObjectClass = Class({
    .name = "QBaseObject",
    .constructor = kEntryPoint<"BaseObject_Ctor...", kKeep, BaseObject_Ctor>,
    .destructor = kEntryPoint<"BaseObject_Destructor...", kReset, BaseObject_Destructor>,
    .properties = gProperties,
    .methods = gMethods,
});

}  // namespace quenlo
