#include "kernel/database/database.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"
#include "platform/file.h"

namespace quenlo {
namespace {

/// The pointers that other tables aim at `table`.
std::vector<F_ObjectPTR*> FindPointersTo(const ENX_BaseObject& table) {
    std::vector<F_ObjectPTR*> pointers;
    for (ENX_Link* link : table.GetLinks()) {
        if (link->GetLinkType() == LinkType::kObjectPtr && link->GetBranchTable(1) != &table)
            pointers.push_back(static_cast<F_ObjectPTR*>(link));
    }
    return pointers;
}

}  // namespace

QNK_DataBase::QNK_DataBase() : mStored(std::make_unique<ENX_DataBase>()) {
    Current().database = this;
}

QNK_DataBase::~QNK_DataBase() {
    mHostLink.Undo();
    if (Current().database == this)
        Current().database = nullptr;
    IgnoreFailure([&] { Release(); });
    while (QNK_BaseObject* table = mTables.Get(1))
        RemoveBaseObject(*table);
}

void QNK_DataBase::Create(std::string_view path, uint32_t segmentSize, int32_t mode, int32_t byteOrderCode) {
    Require(!IsOpen(), ErrorCode::kDatabase);
    ScopeGuard undo([&] { Release(); });
    // The volumes record both in a byte, into which a wider number must not wrap.
    constexpr uint8_t kBigEndianCode = 1;
    mStored->Create(path, segmentSize, static_cast<uint8_t>(IsValidMode(mode) ? mode : kDefaultMode),
                    std::in_range<uint8_t>(byteOrderCode) ? byteOrderCode : kBigEndianCode);
    mName = mStored->GetName();
    KeepLocation();

    // All tables come first, since a pointer may aim at one that was declared after it.
    for (const auto& table : mTables)
        AttachBaseObject(*table);
    for (const auto& table : mTables)
        table->CreateDeclaredFields();
    mStored->SaveToCatalogue();
    mOpenCount = 1;
    undo.Dismiss();
}

void QNK_DataBase::AttachBaseObject(QNK_BaseObject& table) {
    if (mStored->FindBaseObject(table.GetName()))
        throw xENX_BaseObjectError();
    ENX_BaseObject* stored = mStored->CreateBaseObject(table.GetName());
    Require(stored != nullptr, ErrorCode::kAssertionNull);
    table.Bind(*stored);
}

void QNK_DataBase::Open(std::string_view path, std::string_view password) {
    const bool wasOpen = IsOpen();
    if (wasOpen)
        Require(platform::IsSamePath(VolumePath(path, VolumeRole::kDescription), mLocation),
                ErrorCode::kDatabase);
    // An open that fails leaves nothing open, and the files free for another object.
    ScopeGuard undo([&] {
        if (!wasOpen)
            Release();
    });
    if (!wasOpen) {
        mName = path;
        mStored->Open(path, password);
        KeepLocation();
    }
    BindBaseObjects();
    ++mOpenCount;
    undo.Dismiss();
}

void QNK_DataBase::KeepLocation() {
    mLocation = platform::FullPath(mStored->GetName());
}

void QNK_DataBase::BindBaseObjects() {
    const KRT_Array<ENX_BaseObject> storedTables = mStored->GetUserTables();
    const auto findUnbound = [&](std::string_view name) -> ENX_BaseObject& {
        for (ENX_BaseObject* stored : storedTables) {
            if (EqualsNoCase(stored->GetName(), name) && !FindBaseObjectFor(stored))
                return *stored;
        }
        if (mStored->FindBaseObject(name))
            throw xENX_BaseObjectError();
        throw xENX_ExpectedBONotFound();
    };

    // A table that this object made for a stored one that is gone (its creation thrown away by a Close that
    // failed for good) goes too, as the tables that a new object makes follow the catalogue.
    for (uint32_t position = mTables.Count(); position >= 1; --position) {
        QNK_BaseObject& table = *mTables.Get(position);
        if (table.mIsWrap && !table.GetStored() &&
            std::none_of(storedTables.begin(), storedTables.end(), [&](const ENX_BaseObject* stored) {
                return EqualsNoCase(stored->GetName(), table.GetName());
            }))
            RemoveBaseObject(table);
    }
    for (const auto& table : mTables) {
        if (!table->GetStored())
            table->Bind(findUnbound(table->GetName()));
        table->BindDeclaredFields();
    }
    for (ENX_BaseObject* stored : storedTables) {
        if (!FindBaseObjectFor(stored))
            WrapBaseObject(*stored);
    }
    for (const auto& table : mTables)
        table->WrapStoredFields();
}

QNK_BaseObject& QNK_DataBase::WrapBaseObject(ENX_BaseObject& stored) {
    QNK_BaseObject& table = NewBaseObject({});
    table.TakeName(stored.GetName());
    table.mIsWrap = true;
    table.Bind(stored);
    return table;
}

void QNK_DataBase::Close() {
    if (mOpenCount != 0 && --mOpenCount == 0)
        Release();
}

void QNK_DataBase::Release() {
    mOpenCount = 0;
    while (QNK_Cursor* cursor = mCursors.Get(1))
        cursor->Close();
    for (const auto& table : mTables)
        table->Unbind();
    mStored->Close();
}

bool QNK_DataBase::IsOpen() const {
    return mStored->IsOpen();
}

bool QNK_DataBase::IsReadOnly() const {
    return mStored->IsReadOnly();
}

void QNK_DataBase::Flush() {
    mStored->Flush();
}

void QNK_DataBase::Dump(std::string_view path, int32_t kind) {
    if (kind != static_cast<int32_t>(DumpKind::kSQL) && kind != static_cast<int32_t>(DumpKind::kXML))
        return;
    Require(IsOpen(), ErrorCode::kDatabaseIsNotOpened);
    mStored->Dump(path, static_cast<DumpKind>(kind));
}

void QNK_DataBase::LoadDump(std::string_view dumpPath, std::string_view databasePath, int32_t kind) {
    if (kind != static_cast<int32_t>(DumpKind::kXML))
        return;
    const bool wasOpen = IsOpen();
    // Whatever was loaded before a failure is bound too.
    const ScopeGuard bind([&] {
        if (!IsOpen())
            return Release();
        if (!wasOpen)
            KeepLocation();
        mOpenCount = std::max(mOpenCount, 1U);
        mName = mStored->GetName();
        BindBaseObjects();
    });
    mStored->LoadDump(dumpPath, databasePath, DumpKind::kXML);
}

uint32_t QNK_DataBase::GetBaseObjectCount() const {
    return mStored->GetUserTables().Count();
}

QNK_BaseObject* QNK_DataBase::FindBaseObject(std::string_view name) const {
    return mTableNames.Find(name);
}

QNK_BaseObject* QNK_DataBase::FindBaseObjectFor(const ENX_BaseObject* stored) const {
    const auto found = mBoundTables.find(stored);
    return found != mBoundTables.end() ? found->second : nullptr;
}

QNK_BaseObject& QNK_DataBase::NewBaseObject(std::string_view name) {
    Current().database = this;
    QNK_BaseObject& table = *mTables.Append(std::make_unique<QNK_BaseObject>(*this, name));
    mTableNames.Add(table.GetName(), &table);
    return table;
}

QNK_BaseObject* QNK_DataBase::CreateBaseObject(std::string_view wholeName) {
    const std::string_view name = StoredName(wholeName);
    Current().database = this;
    Require(IsOpen(), ErrorCode::kDatabaseIsNotOpened);
    if (IsReadOnly())
        return nullptr;
    RequireFreeName(name);
    ENX_BaseObject* stored = mStored->CreateBaseObject(name);
    return stored ? &WrapBaseObject(*stored) : nullptr;
}

void QNK_DataBase::DeleteBaseObject(QNK_BaseObject* table) {
    if (!table || table->GetDataBase().IsReadOnly())
        return;
    QNK_DataBase& owner = table->GetDataBase();
    if (ENX_BaseObject* stored = table->GetStored()) {
        // Zeroed pointers cannot be brought back, so whatever can refuse the drop is asked first.
        const std::vector<F_ObjectPTR*> pointers = FindPointersTo(*stored);
        stored->CheckDrop();
        for (F_ObjectPTR* pointer : pointers)
            pointer->CheckReset(pointer->FindPointing());

        owner.CloseCursorsOn(*table);
        // With the pointers zeroed, the drop cascades nowhere.
        for (F_ObjectPTR* pointer : pointers)
            pointer->SetTarget(nullptr, true);
        // A drop that fails once the catalogue has let go of the table has ended the table all the same.
        const int32_t id = stored->GetID();
        ScopeGuard forgetIfDropped([&] {
            if (!owner.GetStored().FindBaseObjectByID(id))
                owner.RemoveBaseObject(*table);
        });
        stored->Drop();
        forgetIfDropped.Dismiss();
    }
    owner.RemoveBaseObject(*table);
}

void QNK_DataBase::RemoveBaseObject(QNK_BaseObject& table) {
    table.Unbind();
    for (const auto& other : mTables) {
        for (const auto& field : other->mFields) {
            if (auto* pointer = field->As<QNK_ObjectPtr>())
                pointer->LoseTarget(table);
        }
    }
    mTableNames.Remove(table.GetName(), &table);
    mTables.Remove(&table);
}

void QNK_DataBase::RequireFreeName(std::string_view name) const {
    if (FindBaseObject(name) || mStored->FindBaseObject(name))
        throw xENX_BaseObjectError();
}

void QNK_DataBase::CloseCursorsOn(const QNK_BaseObject& table) {
    // Closing a cursor changes the list, by more than that cursor when it runs host code.
    for (uint32_t position = 1; QNK_Cursor* cursor = mCursors.Get(position); ++position) {
        if (cursor->Reads(table)) {
            cursor->Close();
            position = 0;
        }
    }
}

std::unique_ptr<QNK_Cursor> QNK_DataBase::SqlSelect(std::string_view text) {
    auto cursor = std::make_unique<QNK_Cursor>(*this);
    const ErrorCode error = cursor->Open(text);
    Require(error == ErrorCode::kNoError, error);
    return cursor;
}

KRT_DateFormat& QNK_DataBase::GetDateTimeFormat() const {
    return mStored->EditDateFormat();
}

uint16_t QNK_DataBase::GetSchemaVersion() const {
    return mStored->GetSchemaVersion();
}

void QNK_DataBase::SetSchemaVersion(uint16_t version) {
    mStored->SetSchemaVersion(version);
}

uint32_t QNK_DataBase::GetMode() const {
    return mStored->GetMode();
}

uint32_t QNK_DataBase::GetSegmentSize() const {
    return mStored->GetSegmentSize();
}

void QNK_DataBase::SetTimeOut(uint32_t timeOut) {
    mStored->SetTimeOut(timeOut);
}

void QNK_DataBase::SetDateFormat(DateOrder order) {
    mStored->SetDateFormat(order);
}

void QNK_DataBase::SetDateSep(char separator) {
    mStored->SetDateSep(separator);
}

void QNK_DataBase::SetTimeSep(char separator) {
    mStored->SetTimeSep(separator);
}

bool QNK_DataBase::ChangePassword(std::string_view oldPassword, std::string_view newPassword) {
    return mStored->ChangePassword(oldPassword, newPassword);
}

bool QNK_DataBase::IsEncrypted() const {
    return mStored->IsEncrypted();
}

void QNK_DataBase::SetEncryption(const KeyPtr& key) {
    mStored->SetEncryption(key);
}

void QNK_DataBase::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    mStored->ChangeEncryption(oldKey, newKey);
}

void QNK_DataBase::SetStructureEncryption(const KeyPtr& key) {
    mStored->SetStructureEncryption(key);
}

void QNK_DataBase::ChangeStructureEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    mStored->ChangeStructureEncryption(oldKey, newKey);
}

}  // namespace quenlo
