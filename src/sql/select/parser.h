#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "sql/select/lexer.h"
#include "sql/select/query.h"

namespace quenlo {

class ENX_DataBase;

/// Reads one statement into a `Query`:
///
///     SELECT items FROM [DISTINCT] tables [WHERE condition] [ORDER BY fields]
///
/// The FROM list is read first, since the names in all other clauses are looked up in it.
class ENX_Parser {
public:
    /// `query` is empty but for its text, which becomes the statement with blanks for its line breaks. All
    /// three outlive the parser.
    ENX_Parser(ENX_DataBase& database, std::string_view statement, Query& query);

    /// Returns the code of the statement's fault; the query then holds what was read before it. Failures of
    /// the engine are thrown.
    ErrorCode Parse();

private:
    void ParseClauses();
    void ParseFrom(SelectLexer& lexer);
    void ParseSelectList(SelectLexer& lexer);
    void ParseAggregate(SelectLexer& lexer);
    void ParseOrderBy(SelectLexer& lexer);

    void AddTableFields(uint32_t item, bool withMethods);
    void AddColumn(FieldReference source);

    /// The fault of a select list that holds something which is no item.
    QueryFault NoItemFault(SelectToken token) const;

    ENX_DataBase& mDatabase;
    std::string_view mVerbatim;
    Query& mQuery;
    std::string_view mText;  ///< The query's text.

    bool mHasAggregate = false;
    ErrorCode mAggregateFault = ErrorCode::kNoError;  ///< Reported once the whole select list is read.
};

}  // namespace quenlo
