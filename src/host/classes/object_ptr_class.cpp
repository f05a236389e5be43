// QObjectPtr.

#include "host/classes/field_class.h"
#include "kernel/fields/object_ptr.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

void Construct(HostObject& self, std::string_view name, QNK_BaseObject* target, DeletionControl control) {
    DeclareField(self, std::make_unique<QNK_ObjectPtr>(name, target, control));
}

// Tells nil from an object without a kernel table. Nil passes the check and reaches `SetTarget` as
// null; an object without a table gives `kWrongBoRef` and the field keeps its target.
void AimAt(QNK_ObjectPtr& field, HostObject* target) {
    // Taking an emptied object for nil would zero every pointer.
    QNK_BaseObject* table = KernelOf<QNK_BaseObject>(target);
    Require(table || !target, ErrorCode::kWrongBoRef);
    field.SetTarget(table);
}

// The development environment reads and writes properties of its own accord, and must neither make objects
// nor change a database by that.

QNK_BaseObject* GetTarget(QNK_ObjectPtr& field) {
    QNK_BaseObject* target = field.GetTarget();
    // A target that already has a host object is returned in both environments. One without is
    // returned only at run time, since handing it over would require making an object; otherwise
    // the property reads as nil.
    return target && (target->GetHostLink().GetHostObject() || REALinRuntime()) ? target : nullptr;
}

void SetTarget(QNK_ObjectPtr& field, HostObject* target) {
    // In the development environment an assignment is dropped without an error.
    if (REALinRuntime())
        AimAt(field, target);
}

// As a method call and not a property access, this has no check of the environment, unlike
// `SetTarget`.
void SetTargetAndControl(QNK_ObjectPtr& field, HostObject* target, DeletionControl control) {
    // Checked first, so that a bad control value is reported before the target has been changed.
    RequireDeletionControl(control);
    AimAt(field, target);
    field.SetDeletionControl(control);
}

void ConvertFromRDB(QNK_ObjectPtr& field, QNK_Field* primaryKey, QNK_Field* foreignKey) {
    // If either field is nil, nothing is converted and no error is reported.
    if (primaryKey && foreignKey)
        field.ConvertFromRDB(*primaryKey, *foreignKey);
}

// Serves both `Target` and `PointedObject`, so the two names share one getter and one setter and
// cannot drift apart.
HostPropertyRecord TargetProperty(const char* name) {
    return Property(name, Get<"ObjectPtr_GetTarget...", kKeep, GetTarget>(),
                    Set<"ObjectPtr_SetTarget...", kKeep, SetTarget>());
}

// clang-format off
HostPropertyRecord gProperties[] = {
    Property("Value",
        Get<"ObjectPtr_GetValue...", kKeep, kOn<QNK_ObjectPtr, &QNK_ULong::GetValue>>(),
        Set<"ObjectPtr_SetValue...", kKeep, kOn<QNK_ObjectPtr, &QNK_ULong::SetValue>>()),
    TargetProperty("Target"),
    Property("DeletionControl",
        Get<"ObjectPtr_GetDeletionControl...", kKeep, &QNK_ObjectPtr::GetDeletionControl>(),
        Set<"ObjectPtr_SetDeletionControl...", kKeep, &QNK_ObjectPtr::SetDeletionControl>()),
    TargetProperty("PointedObject"),
};

HostMethodRecord gMethods[] = {
    Method<"ObjectPtr_Ctor...", kKeep, Construct>(
        "QObjectPtr(inName as String, inTarget as QBaseObject, inDeletionControl as integer)"),
    Method<"ObjectPtr_SetTarget2...", kKeep, SetTargetAndControl>(
        "SetTarget(inTarget as QBaseObject, inDeletionControl as Integer)"),
    Method<"ObjectPtr_ConvertFromRDB...", kKeep, ConvertFromRDB>(
        "ConvertFromRDB(inPrimaryKey as QField, inForeignKey as QField)"),
};
// clang-format on

FieldClass gClasses[] = {
    Subclass(FieldType::kObjectPtr, "QObjectPtr", "QField", gProperties, gMethods),
};

}  // namespace

std::span<FieldClass> ObjectPtrClasses() {
    return gClasses;
}

}  // namespace quenlo
