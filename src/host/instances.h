// Host objects and the kernel objects behind them. The first word of an instance's data holds its kernel
// object, or null.
//
// A QDataBase or QCursor owns its kernel object. Tables and fields are the other way round: the kernel object
// belongs to its database, table or cursor, and holds a reference that keeps its host object alive.

#pragma once

#include <cstddef>
#include <type_traits>

#include "host/classes/classes.h"
#include "kernel/fields/field.h"

namespace quenlo {

class QNK_BaseObject;
class QNK_Cursor;
class QNK_DataBase;

inline void*& InstanceDataOf(HostObject& instance, const HostClassRecord& record) {
    return *reinterpret_cast<void**>(reinterpret_cast<std::byte*>(&instance) + record.dataOffset);
}

/// The kernel object of `instance`. Null for nil, for an empty object, and for a field of another class:
/// the typed accessors of a cursor let host code call any field's members on any field.
template <class Kernel>
Kernel* KernelOf(HostObject* instance) {
    if (!instance)
        return nullptr;
    if constexpr (std::is_same_v<Kernel, QNK_DataBase>) {
        return static_cast<Kernel*>(InstanceDataOf(*instance, gDataBaseClass));
    } else if constexpr (std::is_same_v<Kernel, QNK_BaseObject>) {
        return static_cast<Kernel*>(InstanceDataOf(*instance, gBaseObjectClass));
    } else if constexpr (std::is_same_v<Kernel, QNK_Cursor>) {
        return static_cast<Kernel*>(InstanceDataOf(*instance, gCursorClass));
    } else {
        auto* field = static_cast<QNK_Field*>(InstanceDataOf(*instance, gFieldClass));
        return field ? field->As<Kernel>() : nullptr;
    }
}

/// The host object of a kernel object, with a reference for the caller; nil for null. A table or field that
/// has none yet is given one.
HostObject* HostObjectOf(QNK_DataBase* database);
HostObject* HostObjectOf(QNK_BaseObject* table);
HostObject* HostObjectOf(QNK_Field* field);

/// Makes `instance`, which is empty, the host object of a table or field that has none.
void Link(HostObject& instance, QNK_BaseObject& table);
void Link(HostObject& instance, QNK_Field& field);

/// Whether the QBaseObject that the host is constructing is for an existing table.
bool IsWrappingBaseObject();

}  // namespace quenlo
