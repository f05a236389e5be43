// The kernel table: its name, its fields, and how both are bound to what is stored.

#include "kernel/table/base_object.h"

#include <utility>

#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/text/language.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field_factory.h"
#include "kernel/fields/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {

// The record number field is held apart from `mFields`, so it takes no part in the positions of
// the fields.
QNK_BaseObject::QNK_BaseObject(QNK_DataBase& database, std::string_view name)
    : mDatabase(database), mRecIDField(QNK_MakeField("RecID", FieldType::kRecID)) {
    mRecIDField->mTable = this;
    CompleteDeclaration(name);
}

QNK_BaseObject::~QNK_BaseObject() {
    // Keeps the shared current state from pointing to a destroyed table.
    if (Current().table == this)
        Current().table = nullptr;
    // Releasing a host object can run host code, which must find none of the others half destroyed.
    mHostLink.Undo();
    mRecIDField->GetHostLink().Undo();
    for (const auto& field : mFields)
        field->GetHostLink().Undo();
}

void QNK_BaseObject::CompleteDeclaration(std::string_view name) {
    TakeName(name.substr(0, kMaxDeclaredName));
    Current().table = this;
}

void QNK_BaseObject::TakeName(std::string_view name) {
    // The new name is in place before the index is told, so the old one has to be kept for
    // `Rename`.
    const std::string oldName = std::exchange(mName, std::string(name));
    mDatabase.mTableNames.Rename(oldName, mName, this);
}

void QNK_BaseObject::SetName(std::string_view wholeName) {
    const std::string_view name = StoredName(wholeName);
    if (IsReadOnly())
        return;
    // A change of case alone is let through, because the search for a free name would come upon
    // this very table.
    if (!EqualsNoCase(name, mName))
        mDatabase.RequireFreeName(name);
    // The stored table is renamed first. If that throws, the kernel name and the name index still
    // agree with it.
    if (mStored)
        mStored->SetName(name);
    TakeName(name);
}

bool QNK_BaseObject::IsReadOnly() const {
    // A table that is only declared can still be changed on a read-only database, as nothing
    // stored is touched.
    return mStored && mDatabase.IsReadOnly();
}

uint16_t QNK_BaseObject::GetFieldCount(FieldKind kind) const {
    return mStored ? mStored->GetFieldCount(kind) : 0;
}

uint16_t QNK_BaseObject::GetFieldIndex(const QNK_Field& field) const {
    // Positions count from 1. The result is 0 for a field outside `mFields`, such as the record
    // number field, and `DeleteField` and `ChangeType` refuse on that.
    return static_cast<uint16_t>(mFields.IndexOf(&field));
}

QNK_Field* QNK_BaseObject::FindField(std::string_view name) const {
    // Tested first, so the record number wins over a field of the same name.
    if (EqualsNoCase(mRecIDField->GetName(), name))
        return mRecIDField.get();
    for (const auto& field : mFields) {
        if (EqualsNoCase(field->GetName(), name))
            return field.get();
    }
    return nullptr;
}

// Compares by column and not by address, so the column of a cursor or of a related table also
// leads to the field here.
QNK_Field* QNK_BaseObject::FindFieldFor(const KRT_BaseField& column) const {
    if (mStored && mStored->GetRecIDField().IsSameColumn(column))
        return mRecIDField.get();
    for (const auto& field : mFields) {
        if (field->mStored && field->mStored->IsSameColumn(column))
            return field.get();
    }
    return nullptr;
}

void QNK_BaseObject::CheckTarget(const QNK_BaseObject* target, bool mustBeStored) const {
    // A pointer may have no target, but not one in another database. `DeclareField` accepts a
    // target that is not stored yet, while `CreateField` needs the stored one to pass on.
    Require(!target || (&target->mDatabase == &mDatabase && (target->mStored || !mustBeStored)),
            ErrorCode::kWrongBoRef);
}

QNK_Field& QNK_BaseObject::DeclareField(std::unique_ptr<QNK_Field> field) {
    if (const auto* pointer = field->As<QNK_ObjectPtr>())
        CheckTarget(pointer->GetTarget(), false);
    field->mTable = this;
    return *mFields.Append(std::move(field));
}

QNK_Field* QNK_BaseObject::CreateField(std::string_view wholeName, FieldType type,
                                       const FieldOptions& options) {
    const std::string_view name = StoredName(wholeName);
    Current().table = this;
    if (!mStored || IsReadOnly())
        return nullptr;
    CheckTarget(options.target, true);
    const FieldParameters parameters = {.size = options.size,
                                        .language = &KRT_FindLanguage(options.language),
                                        .target = options.target ? options.target->mStored : nullptr,
                                        .deletionControl = options.deletionControl,
                                        .method = options.method,
                                        .flags = options.flags};
    KRT_BaseField* stored = mStored->CreateField(name, type, parameters);
    if (!stored)
        return nullptr;

    // The new field also shows in the tables derived from this one, and each gets its own wrap at
    // its stored position. A table where the name leads to a different column is left alone.
    for (QNK_BaseObject* table : GetFamily()) {
        KRT_BaseField& copy = *table->mStored->FindFieldByName(name);
        if (copy.IsSameColumn(*stored))
            table->AddWrappedField(copy, table->mStored->IndexOfField(copy));
    }
    // `AddWrappedField` has made each table of the family current in turn, so this one is put
    // back.
    Current().table = this;
    return FindFieldFor(*stored);
}

void QNK_BaseObject::DeleteField(QNK_Field& field) {
    Require(GetFieldIndex(field) != 0, ErrorCode::kField);
    // A field without a stored counterpart is merely taken off the list, even on a read-only
    // database.
    if (!field.mStored) {
        mFields.Remove(&field);
        return;
    }
    if (IsReadOnly())
        return;

    // Collected while the stored field still exists, since the wraps are found by comparing
    // columns.
    const std::vector<Showing> showings = PrepareToReplace(*field.mStored);
    const uint16_t count = GetFieldCount();
    // A failure can come before the stored field goes, or after.
    const ScopeGuard follow([&] {
        // The count of stored fields tells whether the field has really gone. The guard also does
        // this work after success, so the wraps are removed in this one place.
        if (GetFieldCount() != count)
            RemoveFields(showings);
    });
    mStored->DropField(*field.mStored);
}

// Replaces the stored field and then every wrap of it in the family. `field` itself is among the
// wraps removed, so callers must go on with the returned one. Null means that no change was made
// here: the field is not stored, the database is read-only, or the stored table declined.
QNK_Field* QNK_BaseObject::ChangeType(QNK_Field& field, FieldType type, uint32_t size) {
    const uint16_t position = GetFieldIndex(field);
    Require(position != 0, ErrorCode::kField);
    if (!field.mStored || IsReadOnly())
        return nullptr;

    const std::vector<Showing> showings = PrepareToReplace(*field.mStored);
    const uint16_t storedPosition = mStored->IndexOfField(*field.mStored);
    const FieldType oldType = field.mStored->GetType();
    const auto rewrap = [&] {
        // Held until the end of the lambda, so the old fields are still alive while the new ones
        // are put in their places.
        const auto old = RemoveFields(showings);
        for (const Showing& showing : showings)
            showing.table->AddWrappedField(*showing.table->mStored->GetField(showing.storedPosition),
                                           showing.position);
        Current().table = this;
    };
    // A failure can come before the stored field is replaced, or after.
    ScopeGuard follow([&] {
        // A changed type at the old stored position shows that the replacement took place before
        // the failure.
        if (mStored->GetField(storedPosition)->GetType() != oldType)
            rewrap();
    });
    if (!mStored->ChangeFieldType(*field.mStored, type, size))
        return nullptr;
    // Dismissed before `rewrap` is called directly, so that a failure inside it does not start it
    // a second time.
    follow.Dismiss();
    rewrap();
    return GetField(position);
}

// Collects this table and those derived from it, parents before children. The list grows while it
// is walked, hence the index: `push_back` may move the elements. A child without a kernel table is
// left out, and its own children are not followed. Every table reached must be bound.
std::vector<QNK_BaseObject*> QNK_BaseObject::GetFamily() {
    std::vector<QNK_BaseObject*> family = {this};
    for (size_t i = 0; i < family.size(); ++i) {
        for (const ENX_BaseObject* child : family[i]->mStored->GetChildren()) {
            if (QNK_BaseObject* table = mDatabase.FindBaseObjectFor(child))
                family.push_back(table);
        }
    }
    return family;
}

void QNK_BaseObject::CloseCursors() {
    for (const QNK_BaseObject* table : GetFamily())
        mDatabase.CloseCursorsOn(*table);
}

std::vector<QNK_BaseObject::Showing> QNK_BaseObject::PrepareToReplace(const KRT_BaseField& column) {
    // The columns of a cursor refer to the table's fields as their originals, so cursors go before
    // those fields do.
    CloseCursors();
    std::vector<Showing> showings;
    for (QNK_BaseObject* table : GetFamily()) {
        // The position among the kernel fields and the one among the stored fields are noted
        // separately, as neither can be looked up once the field is replaced.
        if (const QNK_Field* field = table->FindFieldFor(column))
            showings.push_back(
                {table, table->GetFieldIndex(*field), table->mStored->IndexOfField(*field->mStored)});
    }
    return showings;
}

OwningArray<QNK_Field> QNK_BaseObject::RemoveFields(const std::vector<Showing>& showings) {
    OwningArray<QNK_Field> removed;
    // Cuts the tie to the stored field, which may be gone already. The caller gets the removed
    // fields and decides how long they live.
    for (const Showing& showing : showings)
        removed.Append(showing.table->mFields.RemoveAt(showing.position))->mStored = nullptr;
    return removed;
}

void QNK_BaseObject::Bind(ENX_BaseObject& stored) {
    // Drops the entry for the previous stored table, which is found through `mStored` and so has
    // to go before that changes.
    ForgetBinding();
    mStored = &stored;
    mDatabase.mBoundTables.emplace(&stored, this);
    // Only the record number field is bound here. The others follow in `CreateDeclaredFields` or
    // `BindDeclaredFields`.
    mRecIDField->mStored = &stored.GetRecIDField();
}

void QNK_BaseObject::ForgetBinding() {
    // The entry may belong to another kernel table bound to the same stored one, and that entry
    // must stay.
    if (const auto bound = mDatabase.mBoundTables.find(mStored);
        bound != mDatabase.mBoundTables.end() && bound->second == this)
        mDatabase.mBoundTables.erase(bound);
}

void QNK_BaseObject::Unbind() {
    // Must come first, as the entry is looked up by the pointer that the next line clears.
    ForgetBinding();
    mStored = nullptr;
    mRecIDField->mStored = nullptr;
    for (const auto& field : mFields)
        field->mStored = nullptr;
}

void QNK_BaseObject::CreateDeclaredFields() {
    for (const auto& field : mFields) {
        FieldParameters parameters;
        if (field->mMethod)
            parameters.method = *field->mMethod;
        field->ApplyParameters(parameters);
        // Of two declarations of one name, the second stays unbound.
        field->mStored = mStored->CreateField(field->mName, field->GetType(), parameters);
        if (field->mStored)
            field->mStored->SetFlags(field->mFlags, true);
    }
}

// Brings the wraps in line with the stored fields and leaves declared fields as they are. With
// wraps A, B, C over stored A and C, position 2 finds B against C and wraps C anew, and position 3
// finds nothing stored and is removed.
void QNK_BaseObject::RewrapStaleFields() {
    const KRT_Array<KRT_BaseField> storedFields = mStored->GetFields();
    // The position moves on only where a field stays or is replaced. After a plain removal the
    // next field has slid into the same place.
    for (uint16_t position = 1; position <= mFields.Count();) {
        const QNK_Field& field = *mFields.Get(position);
        KRT_BaseField* const stored = position <= storedFields.Count() ? storedFields.Get(position) : nullptr;
        if (!field.mIsWrap || (stored && stored->GetType() == field.GetType() &&
                               EqualsNoCase(stored->GetName(), field.mName))) {
            ++position;
            continue;
        }
        mFields.RemoveAt(position);
        if (stored)
            AddWrappedField(*stored, position++);
    }
    // Adds the stored fields beyond the last wrap. An empty list is left to `WrapStoredFields`,
    // which fills it from the start.
    if (mIsWrap && !mFields.IsEmpty()) {
        for (auto position = static_cast<uint16_t>(mFields.Count() + 1); position <= storedFields.Count();
             ++position)
            AddWrappedField(*storedFields.Get(position), position);
    }
}

void QNK_BaseObject::BindDeclaredFields() {
    RewrapStaleFields();
    const KRT_Array<KRT_BaseField> storedFields = mStored->GetFields();
    const auto findUnbound = [&](const QNK_Field& declared) -> KRT_BaseField& {
        for (KRT_BaseField* stored : storedFields) {
            // Fields are matched by name and not by position, so declarations may come in another
            // order than the stored fields. One that is already bound is passed over, so no stored
            // field is given to two declarations.
            if (EqualsNoCase(stored->GetName(), declared.mName) && !FindFieldFor(*stored) &&
                CanStandFor(declared.GetType(), stored->GetType())) {
                return *stored;
            }
        }
        throw xENX_ExpectedFieldNotFound();
    };

    // There must be at least as many fields as stored ones. Declarations beyond that number are
    // not bound here.
    for (uint32_t position = 1; position <= storedFields.Count(); ++position) {
        QNK_Field* field = mFields.Get(position);
        if (!field)
            throw xENX_ExpectedFieldNotFound();
        if (!field->mStored)
            field->mStored = &findUnbound(*field);
    }
}

void QNK_BaseObject::WrapStoredFields() {
    for (const auto& field : mFields) {
        if (field->mStored && field->As<QNK_ObjectPtr>())
            field->TakeParameters();
    }
    if (!mFields.IsEmpty())
        return;
    for (uint16_t count = 0; count < GetFieldCount(); ++count)
        AddWrappedField(*mStored->GetField(count + 1), count + 1);
}

// Serves two kinds of field: the column of a cursor, which remembers the table's field as its
// original, and the table's own wrap, which is marked so that `RewrapStaleFields` may replace it
// later.
std::unique_ptr<QNK_Field> QNK_BaseObject::WrapField(KRT_BaseField& stored, QNK_Field* original) {
    std::unique_ptr<QNK_Field> field = QNK_MakeField({}, stored.GetType());
    // The factory may answer null for a stored type, and that must not reach the lines below.
    Require(field != nullptr, ErrorCode::kAssertionNull);
    field->mTable = this;
    if (original)
        field->mOriginal = original;
    else
        field->mIsWrap = true;
    field->Adopt(stored);
    return field;
}

void QNK_BaseObject::AddWrappedField(KRT_BaseField& stored, uint16_t position) {
    Current().table = this;
    // `InsertAfter` wants the place before: position 1 becomes 0 and puts the field at the front.
    mFields.InsertAfter(WrapField(stored, nullptr), position - 1U);
}

std::unique_ptr<QNK_Field> QNK_BaseObject::WrapFieldForCursor(KRT_BaseField& column) {
    Current() = {.database = &mDatabase, .table = nullptr};
    QNK_Field* original = FindFieldFor(column);
    Require(original != nullptr, ErrorCode::kAssertionNull);
    return WrapField(column, original);
}

bool QNK_BaseObject::IsEncrypted() const {
    return mStored && mStored->IsEncrypted();
}

void QNK_BaseObject::SetEncryption(const KeyPtr& key) {
    if (mStored)
        mStored->SetEncryption(key);
}

void QNK_BaseObject::ChangeEncryption(const KeyPtr& oldKey, const KeyPtr& newKey) {
    if (mStored)
        mStored->ChangeEncryption(oldKey, newKey);
}

}  // namespace quenlo
