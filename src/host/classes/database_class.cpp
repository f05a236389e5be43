// QDataBase.

#include "core/base/scope_guard.h"
#include "host/classes/cursor_class.h"
#include "host/members.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

/// An element of a host array as a bind parameter.
class Quenplug_Bind final : public QNK_IParameter {
public:
    // Keeps the host string for as long as the parameter lives, since GetData points straight into
    // it.
    explicit Quenplug_Bind(OwnedString string) : mString(std::move(string)) {}

    // Size and data come from the same view of the string. The size is in bytes, not characters,
    // and has to be used with the data, as the text may contain zero bytes.
    uint32_t GetSize() const override { return static_cast<uint32_t>(BytesOf(mString.get()).size()); }
    const char* GetData() const override { return BytesOf(mString.get()).data(); }

private:
    OwnedString mString;
};

void Construct(HostObject& self) {
    QNK_DataBase& database = QNK_NewDataBase();
    // The database is not owned by this function or by a smart pointer: QNK_NewDataBase gives a
    // reference, and the link ties it to the host object through the instance data. Its end comes
    // through QNK_DeleteDataBase, the destructor in the class record.
    database.GetHostLink().Make(InstanceDataOf(self, gDataBaseClass), &database, self, nullptr);
}

// The error belongs to the call state, not to a database, so it is the same whichever QDataBase is
// asked. Taking the HostObject lets the property work on an object that has no database, as after
// a failed attempt to open one while the engine is stopped.
ErrorCode GetErrNumber(HostObject& /*self*/) {
    return gCallState.lastError;
}

// Built from the same stored code as ErrNumber, so the two agree as long as no call in between
// changes it.
std::string_view GetErrString(HostObject& /*self*/) {
    return ErrorText(gCallState.lastError);
}

// Files have no creator code on this system.
std::string_view GetCreator(QNK_DataBase& /*database*/) {
    // Four blanks, the length of a creator code.
    return "    ";
}

// Accepts the assignment and drops it, so reading the property afterwards still gives the blanks.
void SetCreator(QNK_DataBase& /*database*/, HostString* /*creator*/) {}

uint16_t GetCenturyBound(QNK_DataBase& database) {
    return database.GetDateTimeFormat().bound;
}

void SetCenturyBound(QNK_DataBase& database, uint16_t bound) {
    // GetDateTimeFormat returns a reference, so this changes the format held by the database
    // itself and not a copy.
    database.GetDateTimeFormat().bound = bound;
}

/// No object has a database while the engine is stopped, so the members that open files say why they fail.
QNK_DataBase* DataBaseToOpen(HostObject& self) {
    // Has to come before the lookup. With the engine stopped the lookup finds nothing, and the
    // caller would just return false with no error to explain it.
    Require(QNK_IsRunning(), ErrorCode::kCacheNotExists);
    return KernelOf<QNK_DataBase>(&self);
}

bool CreateInByteOrder(HostObject& self, HostObject* location, int32_t mode, uint32_t segmentSize,
                       int32_t byteOrderCode) {
    const auto path = PathOf(location);
    // The path is checked first: a location without one gives false without asking whether the
    // engine runs, so kCacheNotExists is not raised for it.
    QNK_DataBase* database = path ? DataBaseToOpen(self) : nullptr;
    // The kernel takes the segment size before the mode, the reverse of the host's order. Both are
    // integers, so swapping them would still compile.
    if (database)
        database->Create(*path, segmentSize, mode, byteOrderCode);
    // Tells that there was a path and a database to work on. The result of Create plays no part in
    // it; the host looks at the last error for that.
    return database != nullptr;
}

// The shorter overload passes 0 as the byte order code.
bool Create(HostObject& self, HostObject* location, int32_t mode, uint32_t segmentSize) {
    return CreateInByteOrder(self, location, mode, segmentSize, 0);
}

bool Open(HostObject& self, HostObject* location) {
    const auto path = PathOf(location);
    QNK_DataBase* database = path ? DataBaseToOpen(self) : nullptr;
    if (database)
        database->Open(*path);
    // As in CreateInByteOrder, true means that the open was attempted on a real path and database.
    return database != nullptr;
}

// Unlike Open and LoadDump, it takes the database already looked up and so makes no engine check
// of its own.
void Dump(QNK_DataBase& database, HostObject* dumpFile, int32_t kind) {
    if (const auto path = PathOf(dumpFile))
        database.Dump(*path, kind);
}

void LoadDump(HostObject& self, HostObject* dumpFile, HostObject* newDataBase, int32_t kind) {
    const auto dumpPath = PathOf(dumpFile);
    const auto databasePath = PathOf(newDataBase);
    // The condition reads as (dumpPath && databasePath) ? ... : nullptr, so both paths must exist
    // before the engine is checked or the database is looked up.
    if (QNK_DataBase* database = dumpPath && databasePath ? DataBaseToOpen(self) : nullptr)
        database->LoadDump(*dumpPath, *databasePath, kind);
}

QNK_BaseObject* GetBaseObject(QNK_DataBase& database, uint32_t position) {
    return database.GetBaseObjects().Get(position);
}

void DeleteBaseObject(QNK_DataBase& database, HostObject* object) {
    // The object ends up empty even when its table stays.
    const ScopeGuard unlink([&] {
        // Runs after the deletion, even when that throws, and looks the table up again instead of
        // keeping a pointer from before, which would dangle once the table is gone. A table found
        // here was not deleted, and only its link to the host object is undone.
        if (QNK_BaseObject* survivor = KernelOf<QNK_BaseObject>(object))
            survivor->GetHostLink().Undo();
    });
    database.DeleteBaseObject(KernelOf<QNK_BaseObject>(object));
}

HostObject* SqlSelect(QNK_DataBase& database, std::string_view query) {
    // The query runs before the host instance exists. A failed statement still gives a QCursor;
    // nil means that the host could not make the instance.
    return Quenplug_WrapCursor(OpenCursor(database, query));
}

int32_t SqlExecuteWithBinds(QNK_DataBase& database, std::string_view query, HostObject* binds) {
    ParameterList parameters;
    // The bound is the highest index, so 2 means three elements and -1, an empty array, means
    // none. It is widened before 1 is added, so the largest 32-bit bound does not overflow. A nil
    // array counts as no parameters.
    const int64_t count = binds ? int64_t{RuntimeUBound(binds)} + 1 : 0;
    for (int32_t index = 0; index < count; ++index)
        parameters.Append(
            std::make_unique<Quenplug_Bind>(OwnedString(RuntimeDirectReadStringArray(binds, index))));
    // The list, and with it each host string, lives until this call has returned. Parameters are
    // bound in the order of the array.
    return database.SqlExecute(query, parameters);
}

int32_t SqlExecute(QNK_DataBase& database, std::string_view query) {
    return database.SqlExecute(query);
}

// clang-format off
HostPropertyRecord gProperties[] = {
    Property("SchemaVersion",
        Get<"DataBase_GetSchemaVersion...", kKeep, &QNK_DataBase::GetSchemaVersion>(),
        Set<"DataBase_SetSchemaVersion...", kReset, &QNK_DataBase::SetSchemaVersion>()),
    Property("Name", Get<"DataBase_GetName...", kKeep, &QNK_DataBase::GetName>()),
    Property("BaseObjectsCount",
        Get<"DataBase_GetBaseObjectCount...", kKeep, &QNK_DataBase::GetBaseObjectCount>()),
    Property("Creator",
        Get<"DataBase_GetCreator...", kKeep, GetCreator>(),
        Set<"DataBase_SetCreator...", kReset, SetCreator>()),
    Property("Encrypted", Get<"DataBase_GetIsEncrypted...", kReset, &QNK_DataBase::IsEncrypted>()),
    Property("ErrNumber", Get<"DataBase_GetErrNumber...", kKeep, GetErrNumber>()),
    Property("ErrString", Get<"DataBase_GetErrString...", kKeep, GetErrString>()),
    Property("DateFormat",
        Get<"GetDateFormat...", kKeep, &QNK_DataBase::GetDateFormat>(),
        Set<"SetDateFormat...", kReset, &QNK_DataBase::SetDateFormat>()),
    Property("DateSep",
        Get<"DataBase_GetDateSep...", kKeep, &QNK_DataBase::GetDateSep>(),
        Set<"DataBase_SetDateSep...", kReset, &QNK_DataBase::SetDateSep>()),
    Property("TimeSep",
        Get<"DataBase_GetTimeSep...", kKeep, &QNK_DataBase::GetTimeSep>(),
        Set<"DataBase_SetTimeSep...", kReset, &QNK_DataBase::SetTimeSep>()),
    Property("CenturyBound",
        Get<"GetBound...", kKeep, GetCenturyBound>(),
        Set<"SetBound...", kReset, SetCenturyBound>()),
};

// New methods go above the last entry, whose position matters. Overloads such as the two Create
// methods may share an entry name, because each is tied to its own function.
HostMethodRecord gMethods[] = {
    Method<"DataBase_Create...", kReset, Create>(
        "Create(location as FolderItem, Mode as integer, SegmentSize as integer ) As Boolean"),
    Method<"DataBase_Create...", kReset, CreateInByteOrder>(
        "Create(location as FolderItem, Mode as integer, SegmentSize as integer, inNativeOS as integer )"
        " As Boolean"),
    Method<"DataBase_Open...", kReset, Open>("Open(location as FolderItem) As Boolean"),
    Method<"DataBase_Close...", kReset, &QNK_DataBase::Close>("Close"),
    Method<"DataBase_GetBaseObject...", kReset, GetBaseObject>("BaseObject(index as integer) As QBaseObject"),
    Method<"DataBase_GetBaseObjectByName...", kReset, &QNK_DataBase::FindBaseObject>(
        "BaseObject(name as string) As QBaseObject"),
    Method<"DataBase_SqlSelect...", kReset, SqlSelect>("SqlSelect(Query as string) As QCursor"),
    Method<"DataBase_SqlExecute...", kReset, SqlExecute>("SqlExecute(Query as string) as integer"),
    Method<"DataBase_Flush...", kReset, &QNK_DataBase::Flush>("Flush"),
    Method<"DataBase_NewBaseObject...", kReset, &QNK_DataBase::CreateBaseObject>(
        "CreateBaseObject(inName as String) As QBaseObject"),
    Method<"DataBase_DeleteBaseObject...", kReset, DeleteBaseObject>("DeleteBaseObject(inBO as QBaseObject)"),
    Method<"DataBase_SetStructureEncryption...", kReset, &QNK_DataBase::SetStructureEncryption>(
        "SetStructureEncryption(inKey as String)"),
    Method<"DataBase_ChangeStructureEncryption...", kReset, &QNK_DataBase::ChangeStructureEncryption>(
        "ChangeStructureEncryption(inOldKey as String,inNewKey as String)"),
    Method<"DataBase_SetEncryption...", kReset, &QNK_DataBase::SetEncryption>(
        "SetEncryption(inKey as String)"),
    Method<"DataBase_ChangeEncryption...", kReset, &QNK_DataBase::ChangeEncryption>(
        "ChangeEncryption(inOldKey as String,inNewKey as String)"),
    Method<"DataBase_Dump...", kReset, Dump>("Dump( inDumpFile as FolderItem, inDumpType as Integer )"),
    Method<"DataBase_LoadDump...", kReset, LoadDump>(
        "LoadDump( inDumpFile as FolderItem, inNewDb as FolderItem, inDumpType as Integer )"),
    // Stays last: a host without arrays is given one method fewer.
    Method<"DataBase_SqlExecute...", kReset, SqlExecuteWithBinds>(
        "SqlExecute(Query as string, Binds() as String) as integer"),
};
// clang-format on

}  // namespace

// The constructor takes no arguments, so it sits in the record and each object has its database
// before Create or Open is called. Those two only look it up.
HostClassRecord gDataBaseClass = Class({
    .name = "QDataBase",
    .dataWords = 2,
    .constructor = kEntryPoint<"DataBase_Ctor...", kKeep, Construct>,
    .destructor = kEntryPoint<"DataBase_Destructor...", kReset, QNK_DeleteDataBase>,
    .properties = gProperties,
    .methods = gMethods,
});

}  // namespace quenlo
