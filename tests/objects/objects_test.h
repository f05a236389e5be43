/*
 * Extends the database fixture with shortcuts that take tables and fields by name, so a test can
 * go on using them after a reopen has replaced the objects.
 */
#pragma once

#include <gmock/gmock.h>

#include "objects/links/object_ptr.h"
#include "objects/table/search_set.h"
#include "support/test_database.h"

namespace quenlo {

class ObjectsTest : public TestDatabase {
protected:
    // Gives false for a record that GoTo can't reach, without trying to delete.
    bool Delete(std::string_view table, RecID record) {
        return Table(table).GoTo(record) && Table(table).DeleteRecord();
    }
    F_ObjectPTR& Pointer(std::string_view table, std::string_view name) {
        return dynamic_cast<F_ObjectPTR&>(Field(table, name));
    }
    TestRow Column(std::string_view table, std::string_view name) { return ReadColumn(Field(table, name)); }

    ENX_BaseObject& AddChild(std::string_view name, std::string_view parent, InheritanceType kind) {
        ENX_BaseObject& child = ENX_BaseObject::Make(Db(), name, &Table(parent), kind);
        child.InitTables();
        return child;
    }

    // A search that gives no result at all counts as no match.
    static std::vector<RecID> Find(ENX_BaseObject& table, KRT_BaseField& field, std::string_view text) {
        ENX_SearchSet set;
        set.GetGroup(1)->AddCondition(field, text);
        return Members(table.Search(set).value_or(KRT_BitSet()));
    }
};

}  // namespace quenlo
