/*
 * Turns an error code into its text by a linear search through one table. `ErrorText` asks
 * `KRT_FindErrorIndex` for the entry's position, counted from 1, and steps back by one to read the
 * text. Position 0 is kept for a code without an entry, whose text is empty. `xKRT_Exception`
 * falls back on `ErrorText` when its thrower gave no message, so `what()` can end here too.
 * Nothing here allocates or changes state.
 */
#include "core/base/error_code.h"

#include <iterator>

namespace quenlo {
namespace {

using enum ErrorCode;

// One row of the table. A code needs only one, as the search stops at the first match.
struct ErrorEntry {
    ErrorCode code;
    // Must view a string literal, or other text that ends in a zero and outlives its users:
    // `what()` returns the bare `data()` pointer, which carries no length.
    std::string_view text;
};

// Applications match on these texts, so their spelling stays.
constexpr ErrorEntry kErrorTable[] = {
    {kNoError, "No error"},
    {kInternal, "Internal error"},
    {kDataFile, "DataFile error"},
    {kTable, "Table error"},
    {kField, "Field error"},
    {kIndex, "Index error"},
    {kParser, "Parser error"},
    {kCacheNotExists, "Cache not exists"},
    {kAssertionFail, "Assertion fail"},
    {kAssertionNull, "Assertion NULL"},
    {kCacheIsSmall, "Cache is small for this database"},
    {kWrongParameterType, "Wrong parameter type"},
    {kCantOpenNewVersion, "Can not open a new version"},
    {kCantReadDomain, "Can not read domain"},
    {kFileNotFound, "File not found"},
    {kBaseObjectNotFound, "BaseObject not found"},
    {kFieldNotFound, "Field not found"},
    {kWrongPassword, "Wrong password"},
    {kWrongEncryptionKey, "Wrong encryption key"},
    {kDatabaseIsNotOpened, "Database is not opened"},
    {kWrongStructureEncryptionKey, "Wrong structure encryption key"},
    {kFieldNotIndexed, "Field not indexed"},
    {kFieldIsConstant, "Field is constant"},
    {kFieldIsMethod, "Field is method"},
    {kFieldIsComposed, "Field is composed"},
    {kFieldIsUnique, "Field is unique"},
    {kIndexNotSorted, "Index not sorted"},
    {kFieldNameNotUnique, "Field name not unique"},
    {kFieldIsNotMethod, "Field is not method"},
    {kInvPageVarChar, "Error of inventory page of VarChar field"},
    {kCantCreateField, "Cannot create a field"},
    {kLanguageNotFound, "Language not found"},
    {kCorruptedVarChar, "VarChar field corrupted"},
    {kTableIsEmpty, "Table is empty"},
    {kTableIsCorrupted, "Table is corrupted"},
    {kRecordNotFound, "Record not found"},
    {kIndexCorrupted, "Index corrupted"},
    {kFailToBuildIndex, "Cannot to build index"},
    {kInvPageIndex, "Error of inventory page of Index"},
    {kNeedValue, "Need a value"},
    {kNeedLeftBound, "Need left bound"},
    {kNeedRightBound, "Need right bound"},
    {kWrongDbRef, "Wrong dbRef"},
    {kWrongBoRef, "Wrong boRef"},
    {kWrongFldRef, "Wrong fldRef"},
    {kWrongCursorRef, "Wrong CursorRef"},
    {kObjectInternal, "ENX internal error"},
    {kBaseObject, "BaseObject error"},
    {kRelation, "Relation error"},
    {kDatabase, "Database error"},
    {kWrongDatabaseName, "Wrong database name"},
    {kWrongBaseNumber, "Wrong base number"},
    {kWrongChildType, "Wrong child type"},
    {kObjectIsNotEmpty, "Object is not empty"},
    {kCorruptedChain, "Corrupted chain"},
    {kExpectedBONotFound, "Expected BaseObject not found"},
    {kExpectedFieldNotFound, "Expected field fot found"},
    {kCantRelate, "Can not relate"},
    {kRelationIsNotEmpty, "Relation is not empty"},
    {kExpectedSelect, "Expected key word SELECT"},
    {kExpectedFrom, "Expected key word FROM"},
    {kSqlTableNotFound, "Table Not Found"},
    {kSqlFieldNotFound, "Field Not Found"},
    {kSyntax, "Syntax error"},
    {kCantBeUpdated, "Can't be updated"},
    {kExpectedNull, "Expected key word NULL"},
    {kExpectedLeftParen, "Expected '('"},
    {kExpectedRightParen, "Expected ')'"},
    {kExpectedExpression, "Expected expression"},
    {kWrongFieldType, "Wrong field type"},
    {kNotStringField, "Not string field"},
    {kExpectedValue, "Expected value"},
    {kWrongLink, "Wrong link"},
    {kAmbiguousLink, "Ambiguous link"},
    {kMissingLink, "Missing link"},
    {kWrongExpression, "Wrong expression"},
    {kMixedAggregates, "Mixed agregate and normal functions"},
    {kExpectedComma, "Expected ','"},
    {kNotEnoughParameters, "Not enough parameters"},
    {kExpectedTable, "Expected key word TABLE"},
    {kExpectedWhere, "Expected key word WHERE"},
    {kExpectedInto, "Expected key word INTO"},
    {kExpectedValues, "Expected key word VALUES"},
    {kExpectedSet, "Expected key word SET"},
    {kExpectedEquals, "Expected '='"},
    {kExpectedPeriod, "Expected '.'"},
    {kInvalidFieldLength, "Invalid field length"},
    {kInvalidFieldValue, "Invalid field value"},
    {kMissingFieldValues, "Missing field values"},
};

}  // namespace

// The result is a place in the table, not the code's value, so inserting a row changes it for the
// rows behind. `kDataFile` is in the third row: `i` is 2 and the result is 3.
uint32_t KRT_FindErrorIndex(ErrorCode code) {
    for (uint32_t i = 0; i < std::size(kErrorTable); ++i) {
        if (kErrorTable[i].code == code)
            return i + 1;
    }
    // `ThrowSystemError` casts numbers of the system or a library to `ErrorCode`, so codes without
    // a row can arrive here.
    return 0;
}

std::string_view ErrorText(ErrorCode code) {
    const uint32_t index = KRT_FindErrorIndex(code);
    // The index is one too high for the array: 3 reads `kErrorTable[2]`, "DataFile error". The
    // empty text comes from a literal, so that `data()` still points at a zero; a default
    // `string_view` would make `what()` return null.
    return index == 0 ? "" : kErrorTable[index - 1].text;
}

}  // namespace quenlo
