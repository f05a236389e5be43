#include "host/instances.h"

#include "core/base/scope_guard.h"
#include "host/host_functions.h"
#include "kernel/database/database.h"
#include "kernel/table/base_object.h"

namespace quenlo {
namespace {

bool gIsWrappingBaseObject = false;

/// The linked host object with one more reference; nil when there is none.
HostObject* Share(const HostLink& link) {
    HostObject* object = link.GetHostObject();
    if (object)
        REALLockObject(object);
    return object;
}

template <class Kernel>
HostObject* Wrap(Kernel& kernel, const HostClassRecord& record) {
    HostObject* instance = PluginNewInstance(record.name);
    if (instance)
        Link(*instance, kernel);
    return instance;
}

HostObject* Quenplug_WrapBaseObject(QNK_BaseObject& table) {
    const ScopedValue wrapping(gIsWrappingBaseObject, true);
    return Wrap(table, gBaseObjectClass);
}

HostObject* Field_Wrap(QNK_Field& field) {
    for (const auto family : kFieldFamilies) {
        for (const FieldClass& fieldClass : family()) {
            if (fieldClass.type == field.GetType())
                return Wrap(field, fieldClass.record);
        }
    }
    return nullptr;
}

}  // namespace

HostObject* HostObjectOf(QNK_DataBase* database) {
    return database ? Share(database->GetHostLink()) : nullptr;
}

HostObject* HostObjectOf(QNK_BaseObject* table) {
    if (!table)
        return nullptr;
    HostObject* existing = Share(table->GetHostLink());
    return existing ? existing : Quenplug_WrapBaseObject(*table);
}

HostObject* HostObjectOf(QNK_Field* field) {
    if (!field)
        return nullptr;
    HostObject* existing = Share(field->GetHostLink());
    return existing ? existing : Field_Wrap(*field);
}

void Link(HostObject& instance, QNK_BaseObject& table) {
    table.GetHostLink().Make(InstanceDataOf(instance, gBaseObjectClass), &table, instance, REALUnlockObject);
    REALLockObject(&instance);
}

void Link(HostObject& instance, QNK_Field& field) {
    field.GetHostLink().Make(InstanceDataOf(instance, gFieldClass), &field, instance, REALUnlockObject);
    REALLockObject(&instance);
}

bool IsWrappingBaseObject() {
    return gIsWrappingBaseObject;
}

}  // namespace quenlo
