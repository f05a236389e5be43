#pragma once

// What the parser makes of a SELECT. The parts refer to the FROM list by index, from 0, so that two aliases
// of one table stay apart.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fields/base/base_field.h"
#include "objects/links/link.h"
#include "tables/search/condition.h"

namespace quenlo {

class ENX_BaseObject;

/// An entry of the FROM list: a table under the one name that it answers to, which is its alias if it has
/// one.
struct ENX_Psevdonim {
    ENX_BaseObject* table = nullptr;
    std::string name;
};

/// A table's own field, as reached through an entry of the FROM list.
struct FieldReference {
    uint32_t item = 0;
    KRT_BaseField* field = nullptr;
};

struct QueryColumn {
    FieldReference source;
    std::unique_ptr<KRT_BaseField> copy;  ///< Its query-table index is a position in `Query::tables`.
};

/// A condition that concerns one entry of the FROM list alone.
struct SQL_Condition {
    uint32_t item = 0;
    ConditionNode node;
};

/// An entry of the FROM list as a branch of a link.
struct LinkEnd {
    uint32_t item = 0;
    uint16_t branch = 0;
};

struct SQL_LInfo {
    ENX_Link* link = nullptr;
    LinkEnd first;
    LinkEnd second;
    std::unique_ptr<ENX_Link> ownedLink;  ///< `link`, when that was made for this query.
};

using SQL_ObjectsArray = std::vector<ENX_Psevdonim>;
using SQL_LinkArray = std::vector<SQL_LInfo>;

struct QuerySortItem {
    FieldReference key;
    bool ascending = true;
};

struct Query {
    std::string text;  ///< The statement, with blanks for its line breaks.
    SQL_ObjectsArray from;
    std::vector<QueryColumn> columns;
    std::vector<uint32_t> tables;  ///< The entries that have a column, in the order of their first one.
    std::vector<SQL_Condition> conditions;  ///< All of them must hold.
    SQL_LinkArray links;                    ///< A tree that connects the whole FROM list.
    std::vector<QuerySortItem> order;
    bool distinct = false;

    ENX_BaseObject& TableOf(uint32_t item) const { return *from[item].table; }

    /// Empties the query but for its text, in the order in which its destructor would, and keeps the room of
    /// its lists.
    void Clear() {
        order.clear();
        links.clear();
        conditions.clear();
        tables.clear();
        columns.clear();
        from.clear();
        distinct = false;
    }

    /// The index of `item` in `tables`; their count when it has no column.
    uint32_t TableIndexOf(uint32_t item) const {
        uint32_t index = 0;
        while (index < tables.size() && tables[index] != item)
            ++index;
        return index;
    }
};

/// Ends the parsing of a faulty statement. Unlike a failure of the engine it never leaves the parser.
struct QueryFault {
    ErrorCode code;
};

}  // namespace quenlo
