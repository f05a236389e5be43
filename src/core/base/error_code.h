#pragma once

#include <cstdint>
#include <string_view>

namespace quenlo {

/// Why an operation failed. The numbers reach the host. Besides the named ones, a code can be an error number
/// of the system or of a library; those have no text.
enum class ErrorCode : int32_t {
    kNoError = 0,

    // General.
    kInternal = 300,
    kDataFile = 301,
    kTable = 302,
    kField = 303,
    kIndex = 304,
    kParser = 305,
    kCacheNotExists = 306,
    kAssertionFail = 307,
    kAssertionNull = 308,
    kCacheIsSmall = 309,
    kWrongParameterType = 310,

    // Databases and their files.
    kCantOpenNewVersion = 320,
    kCantReadDomain = 321,
    kFileNotFound = 322,
    kBaseObjectNotFound = 323,
    kFieldNotFound = 324,
    kWrongPassword = 325,
    kWrongEncryptionKey = 326,
    kDatabaseIsNotOpened = 327,
    kWrongStructureEncryptionKey = 328,

    // Fields.
    kFieldNotIndexed = 340,
    kFieldIsConstant = 341,
    kFieldIsMethod = 342,
    kFieldIsComposed = 343,
    kFieldIsUnique = 344,
    kIndexNotSorted = 345,
    kFieldNameNotUnique = 346,
    kFieldIsNotMethod = 347,
    kInvPageVarChar = 348,
    kCantCreateField = 349,
    kLanguageNotFound = 350,
    kCorruptedVarChar = 351,

    // Tables.
    kTableIsEmpty = 360,
    kTableIsCorrupted = 361,
    kRecordNotFound = 362,

    // Indexes.
    kIndexCorrupted = 370,
    kFailToBuildIndex = 371,
    kInvPageIndex = 372,

    // Search conditions.
    kNeedValue = 380,
    kNeedLeftBound = 381,
    kNeedRightBound = 382,

    // Wrong references.
    kWrongDbRef = 390,
    kWrongBoRef = 391,
    kWrongFldRef = 392,
    kWrongCursorRef = 393,

    // The object layer.
    kObjectInternal = 500,
    kBaseObject = 501,
    kRelation = 502,
    kDatabase = 503,
    kWrongDatabaseName = 510,
    kWrongBaseNumber = 520,
    kWrongChildType = 521,
    kObjectIsNotEmpty = 522,
    kCorruptedChain = 523,
    kExpectedBONotFound = 524,
    kExpectedFieldNotFound = 525,

    // Relations.
    kCantRelate = 550,
    kRelationIsNotEmpty = 551,

    // SQL and formulas.
    kExpectedSelect = 600,
    kExpectedFrom = 601,
    kSqlTableNotFound = 602,
    kSqlFieldNotFound = 603,
    kSyntax = 604,
    kCantBeUpdated = 605,
    kExpectedNull = 606,
    kExpectedLeftParen = 607,
    kExpectedRightParen = 608,
    kExpectedExpression = 609,
    kWrongFieldType = 610,
    kNotStringField = 611,
    kExpectedValue = 612,
    kWrongLink = 613,
    kAmbiguousLink = 614,
    kMissingLink = 615,
    kWrongExpression = 616,
    kMixedAggregates = 617,
    kExpectedComma = 618,
    kNotEnoughParameters = 619,
    kExpectedTable = 620,
    kExpectedWhere = 621,
    kExpectedInto = 622,
    kExpectedValues = 623,
    kExpectedSet = 624,
    kExpectedEquals = 625,
    kExpectedPeriod = 626,
    kInvalidFieldLength = 627,
    kInvalidFieldValue = 628,
    kMissingFieldValues = 629,

    // Codes without a text.
    kOutOfMemory = 8,  // The system's number for it.
    kEndOfFile = -39,
    kEndOfBLOB = 38,
    kMissingFieldParameters = 1001,
};

/// The position of `code` in the error table, counted from 1; 0 when it has no entry.
uint32_t KRT_FindErrorIndex(ErrorCode code);

/// The message of `code`, NUL-terminated and valid for ever; empty when it has none.
std::string_view ErrorText(ErrorCode code);

}  // namespace quenlo
