/*
 * Presents one pointer field both as a number field and as a link with two branches. While the
 * field is only declared, mTarget and mControl hold its settings; once it is bound, the getters
 * read the stored F_ObjectPTR instead, and the setters change both. ApplyParameters hands the
 * declaration over as field parameters, and TakeParameters copies what the getters answer back
 * into it.
 */
#include "kernel/fields/object_ptr.h"

#include "kernel/database/database.h"
#include "kernel/table/base_object.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {

F_ObjectPTR* QNK_ObjectPtr::GetPointer() const {
    return GetStored() ? static_cast<F_ObjectPTR*>(&GetStored()->GetOriginal()) : nullptr;
}

ENX_Link* QNK_ObjectPtr::GetStoredLink() const {
    return GetPointer();
}

QNK_BaseObject* QNK_ObjectPtr::GetTarget() const {
    const F_ObjectPTR* pointer = GetPointer();
    return pointer ? GetBaseObject()->GetDataBase().FindBaseObjectFor(pointer->GetTarget()) : mTarget;
}

void QNK_ObjectPtr::SetTarget(QNK_BaseObject* target) {
    if (!IsReshapeable())
        return;
    F_ObjectPTR* pointer = GetPointer();
    // The check comes before either copy changes, so a refused target leaves both the stored and
    // the declared one as they were.
    if (GetBaseObject())
        GetBaseObject()->CheckTarget(target, pointer != nullptr);
    if (pointer)
        pointer->SetTarget(target ? target->GetStored() : nullptr, true);
    mTarget = target;
}

void QNK_ObjectPtr::LoseTarget(const QNK_BaseObject& table) {
    if (mTarget == &table)
        mTarget = nullptr;
}

DeletionControl QNK_ObjectPtr::GetDeletionControl() const {
    return GetStored() ? GetPointer()->GetDeletionControl() : mControl;
}

void QNK_ObjectPtr::SetDeletionControl(DeletionControl control) {
    // Checked first, so that a wrong value is refused even where the field cannot be reshaped.
    RequireDeletionControl(control);
    if (!IsReshapeable())
        return;
    if (F_ObjectPTR* pointer = GetPointer())
        pointer->SetDeletionControl(control, true);
    mControl = control;
}

void QNK_ObjectPtr::ConvertFromRDB(const QNK_Field& primaryKey, const QNK_Field& foreignKey) {
    if (GetStored() && primaryKey.GetStored() && foreignKey.GetStored() && IsChangeable())
        GetPointer()->RelinkByKeys(primaryKey.GetStored()->GetOriginal(),
                                   foreignKey.GetStored()->GetOriginal());
}

QNK_BaseObject* QNK_ObjectPtr::GetBranchTable(uint16_t branch) const {
    return branch == 1 ? GetBaseObject() : GetTarget();
}

QNK_Link::BranchInfo QNK_ObjectPtr::GetBranchInfo(uint16_t branch) const {
    // With the unique flag, a target record has at most one record of this table pointing at it.
    if (branch == 1)
        return {HasFlag(FieldFlag::kUnique), DeletionControl::kSetNull};
    // A pointer holds a single record number, so a record of branch 1 has at most one partner in
    // the target, whatever the flags.
    return {true, GetDeletionControl()};
}

void QNK_ObjectPtr::SetBranchUnique(uint16_t branch, bool unique) {
    if (branch != 1)
        return;
    if (unique)
        SetFlag(FieldFlag::kUnique);
    else
        ClearFlag(FieldFlag::kUnique);
}

bool QNK_ObjectPtr::CanDeleteRecords(const QNK_BaseObject& table) const {
    return GetStored() && table.GetStored() && GetPointer()->IsDeletionAllowed(*table.GetStored());
}

bool QNK_ObjectPtr::LinkRecord(RecID first, RecID second) {
    return GetStored() && GetPointer()->LinkRecords(first, second);
}

void QNK_ObjectPtr::UnlinkRecord(RecID first, RecID second) {
    if (GetStored())
        GetPointer()->UnlinkRecords(first, second);
}

void QNK_ObjectPtr::ApplyParameters(FieldParameters& parameters) const {
    // A target that is itself only declared goes in as null, just like no target.
    parameters.target = mTarget ? mTarget->GetStored() : nullptr;
    parameters.deletionControl = mControl;
}

void QNK_ObjectPtr::TakeParameters() {
    mTarget = GetTarget();
    mControl = GetDeletionControl();
}

}  // namespace quenlo
