/*
 * Turns the text of a SELECT into the lists of a Query, with two lexers over the same text. The
 * first reads the FROM list and goes on to WHERE and ORDER BY; the second goes back for the select
 * list once the tables are known. Errors of the statement travel up as a QueryFault, which Parse
 * turns into an error code. AddColumn also records which FROM entries have a column, and the check
 * of the sort keys at the end relies on that.
 */
#include "sql/select/parser.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "fields/base/type_names.h"
#include "objects/database/database.h"
#include "objects/table/base_object.h"
#include "sql/select/query_links.h"
#include "sql/select/where_parser.h"

namespace quenlo {
namespace {

using enum SelectToken;

/// Looking up names and links takes time with the square of this.
constexpr size_t kMaxFromItems = 1000;

// Offsets just behind each keyword, where the lexers start. "SELECT a FROM t" gives 6 and 13.
struct ClauseOffsets {
    size_t selectList;
    size_t fromList;
};

/// The two keywords are found as plain text, inside a longer word too. Each needs a blank or the end behind
/// it.
ClauseOffsets FindClauses(std::string_view text) {
    const auto findEndOf = [&](std::string_view keyword, size_t start, ErrorCode fault) {
        for (size_t end = start + keyword.size(); end <= text.size(); ++end) {
            if ((end == text.size() || text[end] == ' ') &&
                EqualsNoCase(text.substr(end - keyword.size(), keyword.size()), keyword))
                return end;
        }
        throw QueryFault{fault};
    };
    const size_t selectList = findEndOf("SELECT", 0, ErrorCode::kExpectedSelect);
    return {selectList, findEndOf("FROM", selectList, ErrorCode::kExpectedFrom)};
}

}  // namespace

ENX_Parser::ENX_Parser(ENX_DataBase& database, std::string_view statement, Query& query)
    : mDatabase(database), mVerbatim(UpToNul(statement)), mQuery(query) {
    std::string& text = mQuery.text;
    text.assign(mVerbatim);
    // A statement seldom has a line break, and a search for one is quicker than a test of each character.
    for (const char lineBreak : {'\r', '\n'}) {
        // Each line break is replaced by exactly one blank, so both texts keep the same length.
        // The lexer needs this, as it finds a quoted value in the verbatim text by its distance
        // from the end.
        for (size_t at = text.find(lineBreak); at != std::string::npos; at = text.find(lineBreak, at + 1))
            text[at] = ' ';
    }
    // Taken only now that the text is final: the view points into the query's string, which must
    // not change while the parser is in use.
    mText = text;
}

// To be called once per parser: the lists are appended to, and the aggregate state is not reset.
ErrorCode ENX_Parser::Parse() {
    try {
        ParseClauses();
        return ErrorCode::kNoError;
    } catch (const QueryFault& fault) {
        return fault.code;
    }
}

void ENX_Parser::ParseClauses() {
    const ClauseOffsets clauses = FindClauses(mText);
    SelectLexer lexer(mText, mVerbatim, clauses.fromList);
    ParseFrom(lexer);
    // Must follow ParseFrom, which expects table names and aliases as kValue; with the tables set,
    // a name that is also a field would come as kField. The token already read is a keyword or the
    // end, so no word misses its lookup.
    lexer.ResolveIn(mQuery.from);

    SelectLexer itemLexer(mText, mVerbatim, clauses.selectList);
    itemLexer.ResolveIn(mQuery.from);
    ParseSelectList(itemLexer);

    const bool hasWhere = lexer.Accept(kWhere);
    if (hasWhere)
        WhereParser(lexer, mQuery).ParseWhere();

    // Without a WHERE clause, a fault of the ORDER BY list goes before one of the links.
    const ErrorCode linkFault = MakeLinks(mQuery);
    if (lexer.Token() == kOrderBy && (linkFault == ErrorCode::kNoError || !hasWhere))
        ParseOrderBy(lexer);
    if (linkFault != ErrorCode::kNoError)
        throw QueryFault{linkFault};

    // A sort key need not be a column itself, but its FROM entry must have one. In "SELECT a.x
    // FROM a, b ORDER BY b.y" the tables are {0}, so entry 1 gets the index 1, which is their
    // count, and the statement is refused.
    const auto isInRows = [this](const QuerySortItem& item) {
        return mQuery.TableIndexOf(item.key.item) < mQuery.tables.size();
    };
    if (mQuery.columns.empty() || !std::all_of(mQuery.order.begin(), mQuery.order.end(), isInRows))
        throw QueryFault{ErrorCode::kSqlFieldNotFound};
}

void ENX_Parser::ParseFrom(SelectLexer& lexer) {
    constexpr QueryFault kNoTable = {ErrorCode::kSqlTableNotFound};
    lexer.NextToken();
    mQuery.distinct = lexer.Accept(kDistinct);
    while (lexer.Token() != kEnd && lexer.Token() != kWhere && lexer.Token() != kOrderBy &&
           lexer.Token() != kGroupBy) {
        if (lexer.Accept(kComma))
            continue;
        // A quoted name is a kValue too, so a table named like a keyword can be given in quotes.
        ENX_BaseObject* table = lexer.Token() == kValue ? mDatabase.FindUserTable(lexer.Value()) : nullptr;
        if (table == nullptr || mQuery.from.size() == kMaxFromItems)
            throw kNoTable;
        // A second value directly behind the table is its alias. It is copied before the lexer
        // moves on, since Value() lasts only until the next token; without an alias the Accept
        // below does nothing.
        const bool hasAlias = lexer.NextToken() == kValue;
        mQuery.from.push_back({table, std::string(hasAlias ? lexer.Value() : table->GetName())});
        lexer.Accept(kValue);
    }
    if (mQuery.from.empty())
        throw kNoTable;
}

void ENX_Parser::ParseSelectList(SelectLexer& lexer) {
    for (SelectToken token = lexer.NextToken(); token != kEnd && token != kFrom; token = lexer.NextToken()) {
        switch (token) {
            case kComma: break;
            case kField: AddColumn(lexer.Field()); break;
            case kTableStar:
            case kTableStarStar: AddTableFields(lexer.Field().item, token == kTableStarStar); break;
            case kStar:
            case kStarStar:
                for (uint32_t item = 0; item < mQuery.from.size(); ++item)
                    AddTableFields(item, token == kStarStar);
                break;
            case kAggregate: ParseAggregate(lexer); break;
            default: throw NoItemFault(token);
        }
    }
    if (mAggregateFault != ErrorCode::kNoError)
        throw QueryFault{mAggregateFault};
}

// An aggregate is only checked: it gives no column and no value.
void ENX_Parser::ParseAggregate(SelectLexer& lexer) {
    if (lexer.NextToken() != kLeftParen)
        throw QueryFault{ErrorCode::kExpectedLeftParen};
    if (lexer.NextToken() != kField && lexer.Token() != kDistinct)
        throw NoItemFault(lexer.Token());

    // Faults of the argument are stored, not thrown, so that a missing parenthesis or an unknown
    // table later in the list is reported first. A later aggregate's fault replaces an earlier
    // one.
    const KRT_BaseField* field = lexer.Field().field;
    if (!mHasAggregate && !mQuery.columns.empty())
        mAggregateFault = ErrorCode::kMixedAggregates;
    else if (field == nullptr || !IsBlobType(field->GetType()))
        mAggregateFault = ErrorCode::kWrongFieldType;
    else
        mHasAggregate = true;

    if (lexer.NextToken() != kRightParen)
        throw QueryFault{ErrorCode::kExpectedRightParen};
}

void ENX_Parser::ParseOrderBy(SelectLexer& lexer) {
    const auto requireKnownTable = [&lexer] {
        if (lexer.NextToken() == kUnknownTable)
            throw QueryFault{ErrorCode::kSqlTableNotFound};
    };
    requireKnownTable();
    while (lexer.Token() != kEnd) {
        if (lexer.Accept(kComma))
            continue;
        if (lexer.Token() != kField)
            throw QueryFault{ErrorCode::kSqlFieldNotFound};
        const FieldReference key = lexer.Field();
        requireKnownTable();
        // Ascending unless DESC follows; either word is passed over.
        mQuery.order.push_back({key, lexer.Accept(kAsc) || !lexer.Accept(kDesc)});
    }
}

void ENX_Parser::AddTableFields(uint32_t item, bool withMethods) {
    for (KRT_BaseField* field : mQuery.TableOf(item).GetFields()) {
        if (withMethods || !field->IsMethod())
            AddColumn({item, field});
    }
}

void ENX_Parser::AddColumn(FieldReference source) {
    std::unique_ptr<KRT_BaseField> copy = source.field->MakeCopy();
    // For an entry without a column the index equals the count, which is just the position that
    // push_back then fills. With FROM a, b the list "b.x, a.y, b.z" makes the tables {1, 0} and
    // gives the copies the indexes 0, 1 and 0.
    const uint32_t tableIndex = mQuery.TableIndexOf(source.item);
    if (tableIndex == mQuery.tables.size())
        mQuery.tables.push_back(source.item);
    // Set on the copy, because two aliases of one table share the source field but need different
    // indexes.
    copy->SetQueryTableIndex(tableIndex);
    mQuery.columns.push_back({source, std::move(copy)});
}

QueryFault ENX_Parser::NoItemFault(SelectToken token) const {
    // An unknown table goes before a stored aggregate fault, which in turn goes before an unknown
    // field.
    if (token == kUnknownTable)
        return {ErrorCode::kSqlTableNotFound};
    return {mAggregateFault != ErrorCode::kNoError ? mAggregateFault : ErrorCode::kSqlFieldNotFound};
}

}  // namespace quenlo
