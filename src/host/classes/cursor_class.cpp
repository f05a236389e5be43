// QCursor.

#include "host/classes/cursor_class.h"

#include "host/members.h"

namespace quenlo {
namespace {

// Used when the host calls ImportText or ExportText with the file alone.
constexpr char kDefaultFieldDelimiter = '\t';
// A lone carriage return, used by both shorter overloads. Only the overload with three arguments
// lets the host choose another record delimiter.
constexpr char kDefaultRecordDelimiter = '\r';

/// Makes `cursor`, which may be null, the one that `self` owns, and deletes the one that it had.
void Replace(HostObject& self, std::unique_ptr<QNK_Cursor> cursor) {
    // The old cursor is held until the function returns, so it is deleted only after the slot has
    // its new value. While its destructor runs, the object no longer points to it.
    const std::unique_ptr<QNK_Cursor> old(KernelOf<QNK_Cursor>(&self));
    // From here on the host object holds a bare pointer, and nothing frees the cursor until the
    // next Replace on the same object.
    InstanceDataOf(self, gCursorClass) = cursor.release();
}

void Construct(HostObject& self, QNK_DataBase* database, std::string_view query) {
    // The old cursor goes first, since releasing its columns' objects clears the last error.
    Replace(self, nullptr);
    // Without a database the object stays without a cursor. Otherwise OpenCursor sets the last
    // error, and this second Replace finds an empty slot, so it has no old cursor to delete and
    // the outcome of the query survives for the host to read.
    if (database)
        Replace(self, OpenCursor(*database, query));
}

// Leaves a null in the slot, so running it again would find nothing to delete.
void Destroy(HostObject& self) {
    Replace(self, nullptr);
}

HostString* GetSQL(QNK_Cursor& cursor) {
    // A cursor that is not stored gives nil rather than a string.
    return cursor.GetStored() ? NewString(cursor.GetSQL()) : nullptr;
}

void SetCurrentPosition(QNK_Cursor& cursor, uint32_t row) {
    cursor.SetCurrentPosition(row);
}

// The host declares the delimiters as String, but each arrives as one char, so a delimiter is a
// single byte. Without a path for the file nothing is imported, and no error is set here. The text
// at the end is a caption handed to the kernel with the transfer.
void Import(QNK_Cursor& cursor, HostObject* file, char fieldDelimiter, char recordDelimiter) {
    if (const auto path = PathOf(file))
        cursor.ImportText(*path, fieldDelimiter, recordDelimiter, "Importing...");
}

// Mirrors Import, down to the order of its parameters. The two templates below depend on that,
// because they call either function in the same way.
void Export(QNK_Cursor& cursor, HostObject* file, char fieldDelimiter, char recordDelimiter) {
    if (const auto path = PathOf(file))
        cursor.ExportText(*path, fieldDelimiter, recordDelimiter, "Exporting...");
}

// Fills in the record delimiter for a host call that names only the field delimiter. As kTransfer
// is a template argument, Import and Export each get a function of their own, which can be
// registered under its own entry name.
template <auto kTransfer>
void WithFieldDelimiter(QNK_Cursor& cursor, HostObject* file, char fieldDelimiter) {
    kTransfer(cursor, file, fieldDelimiter, kDefaultRecordDelimiter);
}

// The same for a call that names neither delimiter. ExportText(File) thus writes with a tab
// between fields and a carriage return between records.
template <auto kTransfer>
void WithDefaultDelimiters(QNK_Cursor& cursor, HostObject* file) {
    kTransfer(cursor, file, kDefaultFieldDelimiter, kDefaultRecordDelimiter);
}

// A typed accessor differs from `Field` in its declaration alone: it saves host code a cast.
constexpr auto ColumnByIndex = Method<"Cursor_GetField...", kReset, &QNK_Cursor::GetField>;
// Calling one of these two constants with a declaration makes a record for it, so the accessors
// below share two entry points. DateField("x") and TextField("x") both run FindField with the same
// name; the declared type neither selects nor converts the column. A new typed accessor needs just
// two more lines in the table, one by index and one by name.
constexpr auto ColumnByName = Method<"Cursor_GetFieldByName...", kReset, &QNK_Cursor::FindField>;

// clang-format off
HostPropertyRecord gProperties[] = {
    Property("DataBase", Get<"Cursor_GetDataBase...", kReset, &QNK_Cursor::GetDataBase>()),
    Property("SQLstring", Get<"Cursor_GetSQLString...", kReset, GetSQL>()),
    Property("FieldCount", Get<"Cursor_GetFieldCount...", kReset, &QNK_Cursor::GetFieldCount>()),
    Property("RecordCount",
        Get<"Cursor_GetRecordCount...", kReset, &QNK_Cursor::GetRecordCount>(),
        Set<"Cursor_SetRecordCount...", kReset, &QNK_Cursor::SetRecordCount>()),
    Property("CurrentPosition",
        Get<"Cursor_GetCurrentRecord...", kReset, &QNK_Cursor::GetCurrentPosition>(),
        Set<"Cursor_SetCurrentRecord...", kReset, SetCurrentPosition>()),
    Property("ReadOnly", Get<"Cursor_GetReadOnly...", kReset, &QNK_Cursor::IsReadOnly>()),
};

// Host programs are written against these spellings, "UMedeiumField" and "Delimeter" included.
HostMethodRecord gMethods[] = {
    Method<"Cursor_Ctor...", kReset, Construct>("QCursor(inDatabase as QDataBase, inSQLstr as string)"),
    ColumnByIndex("Field(index as integer) as QField"),
    ColumnByName("Field(name as string) as QField"),
    ColumnByIndex("BooleanField(index as integer) as QBoolean"),
    ColumnByName("BooleanField(name as string) as QBoolean"),
    ColumnByIndex("ByteField(index as integer) as QByte"),
    ColumnByName("ByteField(name as string) as QByte"),
    ColumnByIndex("ShortField(index as integer) as QShort"),
    ColumnByName("ShortField(name as string) as QShort"),
    ColumnByIndex("UShortField(index as integer) as QUShort"),
    ColumnByName("UShortField(name as string) as QUShort"),
    ColumnByIndex("MediumField(index as integer) as QMedium"),
    ColumnByName("UMedeiumField(name as string) as QMedium"),
    ColumnByIndex("UMediumField(index as integer) as QUMedium"),
    ColumnByName("UMediumField(name as string) as QUMedium"),
    ColumnByIndex("LongField(index as integer) as QLong"),
    ColumnByName("LongField(name as string) as QLong"),
    ColumnByIndex("ULongField(index as integer) as QULong"),
    ColumnByName("ULongField(name as string) as QULong"),
    ColumnByIndex("LLongField(index as integer) as QLLong"),
    ColumnByName("LLongField(name as string) as QLLong"),
    ColumnByIndex("ULLongField(index as integer) as QULLong"),
    ColumnByName("ULLongField(name as string) as QULLong"),
    ColumnByIndex("FloatField(index as integer) as QFloat"),
    ColumnByName("FloatField(name as string) as QFloat"),
    ColumnByIndex("DoubleField(index as integer) as QDouble"),
    ColumnByName("DoubleField(name as string) as QDouble"),
    ColumnByIndex("DateField(index as integer) as QDate"),
    ColumnByName("DateField(name as string) as QDate"),
    ColumnByIndex("TimeField(index as integer) as QTime"),
    ColumnByName("TimeField(name as string) as QTime"),
    ColumnByIndex("DateTimeField(index as integer) as QDateTime"),
    ColumnByName("DateTimeField(name as string) as QDateTime"),
    ColumnByIndex("StringField(index as integer) as QString"),
    ColumnByName("StringField(name as string) as QString"),
    ColumnByIndex("VarCharField(index as integer) as QVarChar"),
    ColumnByName("VarCharField(name as string) as QVarChar"),
    ColumnByIndex("FixedBinaryField(index as integer) as QFixedBinary"),
    ColumnByName("FixedBinaryField(name as string) as QFixedBinary"),
    ColumnByIndex("VarBinaryField(index as integer) as QVarBinary"),
    ColumnByName("VarBinaryField(name as string) as QVarBinary"),
    ColumnByIndex("BlobField(index as integer) as QBlob"),
    ColumnByName("BlobField(name as string) as QBlob"),
    ColumnByIndex("TextField(index as integer) as QText"),
    ColumnByName("TextField(name as string) as QText"),
    ColumnByIndex("PictureField(index as integer) as QPicture"),
    ColumnByName("PictureField(name as string) as QPicture"),
    ColumnByIndex("ObjectPtrField(index as integer) as QObjectPtr"),
    ColumnByName("ObjectPtrField(name as string) as QObjectPtr"),
    Method<"Cursor_SetRecBlank...", kReset, &QNK_Cursor::SetBlank>("SetBlank"),
    Method<"Cursor_AddRecord...", kReset, &QNK_Cursor::AddRecord>("Add as Boolean"),
    Method<"Cursor_DeleteRecord...", kReset, &QNK_Cursor::DeleteRecord>("Delete as Boolean"),
    Method<"Cursor_DeleteAllRecords...", kReset, &QNK_Cursor::DeleteAllRecords>("DeleteAll as Boolean"),
    Method<"Cursor_DropRecord...", kReset, &QNK_Cursor::DropRecord>("DropRecord"),
    Method<"Cursor_UpdateRecord...", kReset, &QNK_Cursor::UpdateRecord>("Update as Boolean"),
    Method<"Cursor_UpdateAll...", kReset, &QNK_Cursor::UpdateAllRecords>("UpdateAll as Boolean"),
    Method<"Cursor_FirstRecord...", kReset, &QNK_Cursor::FirstRecord>("FirstRecord as Boolean"),
    Method<"Cursor_LastRecord...", kReset, &QNK_Cursor::LastRecord>("LastRecord as Boolean"),
    Method<"Cursor_PrevRecord...", kReset, &QNK_Cursor::PrevRecord>("PrevRecord as Boolean"),
    Method<"Cursor_NextRecord...", kReset, &QNK_Cursor::NextRecord>("NextRecord as Boolean"),
    Method<"Cursor_ImportASCII...", kReset, Import>(
        "ImportText(File as FolderItem, FieldDelimeter as String, LineDelimeter as String)"),
    Method<"Cursor_ExportASCII...", kReset, Export>(
        "ExportText(File as FolderItem, FieldDelimeter as String, LineDelimeter as String)"),
    Method<"Cursor_ImportASCII2...", kReset, WithFieldDelimiter<Import>>(
        "ImportText(File as FolderItem, FieldDelimeter as String)"),
    Method<"Cursor_ExportASCII2...", kReset, WithFieldDelimiter<Export>>(
        "ExportText(File as FolderItem, FieldDelimeter as String)"),
    Method<"Cursor_ImportASCII1...", kReset, WithDefaultDelimiters<Import>>("ImportText(File as FolderItem)"),
    Method<"Cursor_ExportASCII1...", kReset, WithDefaultDelimiters<Export>>("ExportText(File as FolderItem)"),
};
// clang-format on

}  // namespace

// There is no constructor here, unlike in the record of QDataBase: the QCursor constructor takes
// arguments and is therefore one of the methods. An instance that the plugin makes itself gets its
// cursor from Quenplug_WrapCursor instead.
HostClassRecord gCursorClass = Class({
    .name = "QCursor",
    .destructor = kEntryPoint<"Cursor_Destructor...", kReset, Destroy>,
    .properties = gProperties,
    .methods = gMethods,
});

std::unique_ptr<QNK_Cursor> OpenCursor(QNK_DataBase& database, std::string_view query) {
    auto cursor = std::make_unique<QNK_Cursor>(database);
    // Open runs inside Guarded so that a failure in it still reaches the return below and the
    // caller gets its cursor. Its result is stored on success as well, which replaces the error of
    // an earlier statement.
    Guarded([&] { gCallState.lastError = cursor->Open(query); });
    // The cursor may have failed to open. Callers learn that from the last error, not from a null
    // pointer.
    return cursor;
}

HostObject* Quenplug_WrapCursor(std::unique_ptr<QNK_Cursor> cursor) {
    // The class is looked up by name, so it has to be registered with the host before the first
    // cursor is wrapped.
    HostObject* instance = PluginNewInstance(gCursorClass.name);
    // If the host makes no instance, the cursor is still owned by the parameter and is deleted on
    // return. Otherwise Replace moves it into the new instance, whose destructor later deletes it.
    if (instance)
        Replace(*instance, std::move(cursor));
    return instance;
}

}  // namespace quenlo
