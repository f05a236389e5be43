#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/base/error_code.h"

namespace quenlo {

/// What every failing operation throws: an error code and, rarely, a message of the thrower's own. The
/// classes below it only let a catcher pick a group of failures.
class xKRT_Exception : public std::exception {
public:
    explicit xKRT_Exception(ErrorCode code, std::string message = {})
        : mCode(code), mMessage(std::move(message)) {}

    ErrorCode GetCode() const { return mCode; }

    /// The thrower's message, else the text of the code, else empty. Valid while the exception lives.
    std::string_view GetErrorString() const { return mMessage.empty() ? ErrorText(mCode) : mMessage; }

    const char* what() const noexcept override { return GetErrorString().data(); }

private:
    ErrorCode mCode;
    std::string mMessage;
};

/// An exception class with a code of its own.
template <class Base, ErrorCode kCode>
class Failure : public Base {
public:
    Failure() : Base(kCode) {}

protected:
    explicit Failure(ErrorCode code) : Base(code) {}
};

/// An exception class that is only a base of others; `Tag` makes it a type of its own.
template <class Base, class Tag>
class FailureGroup : public Base {
protected:
    explicit FailureGroup(ErrorCode code) : Base(code) {}
};

using xKRT_DataFileError = Failure<xKRT_Exception, ErrorCode::kDataFile>;
using xKRT_CantOpenNewVersion = Failure<xKRT_DataFileError, ErrorCode::kCantOpenNewVersion>;
using xKRT_CantReadDomain = Failure<xKRT_DataFileError, ErrorCode::kCantReadDomain>;
using xKRT_WrongEncryptionKey = Failure<xKRT_DataFileError, ErrorCode::kWrongEncryptionKey>;
using xKRT_DatabaseIsNotOpened = Failure<xKRT_DataFileError, ErrorCode::kDatabaseIsNotOpened>;
using xKRT_WrongStructureEncryptionKey = Failure<xKRT_DataFileError, ErrorCode::kWrongStructureEncryptionKey>;

using xKRT_FieldError = FailureGroup<xKRT_Exception, struct FieldErrorTag>;
using xKRT_FieldIsConstant = Failure<xKRT_FieldError, ErrorCode::kFieldIsConstant>;
using xKRT_FieldIsUnique = Failure<xKRT_FieldError, ErrorCode::kFieldIsUnique>;
using xKRT_InvPageVarChar = Failure<xKRT_FieldError, ErrorCode::kInvPageVarChar>;
using xKRT_CorruptedVarChar = Failure<xKRT_FieldError, ErrorCode::kCorruptedVarChar>;

using xKRT_IndexError = FailureGroup<xKRT_Exception, struct IndexErrorTag>;
using xKRT_SXCorrupted = Failure<xKRT_IndexError, ErrorCode::kIndexCorrupted>;
using xKRT_InvPage = Failure<xKRT_SXCorrupted, ErrorCode::kInvPageIndex>;
using xKRT_FailToBuild = Failure<xKRT_IndexError, ErrorCode::kFailToBuildIndex>;

using xKRT_ParserError = FailureGroup<xKRT_Exception, struct ParserErrorTag>;
using xKRT_NeedValue = Failure<xKRT_ParserError, ErrorCode::kNeedValue>;
using xKRT_NeedLeftBound = Failure<xKRT_ParserError, ErrorCode::kNeedLeftBound>;
using xKRT_NeedRightBound = Failure<xKRT_ParserError, ErrorCode::kNeedRightBound>;

using xENX_Exception = FailureGroup<xKRT_Exception, struct ObjectLayerTag>;
using xENX_BaseObjectError = Failure<xENX_Exception, ErrorCode::kBaseObject>;
using xENX_WrongChildType = Failure<xENX_BaseObjectError, ErrorCode::kWrongChildType>;
using xENX_CorruptedChain = Failure<xENX_BaseObjectError, ErrorCode::kCorruptedChain>;
using xENX_ExpectedBONotFound = Failure<xENX_BaseObjectError, ErrorCode::kExpectedBONotFound>;
using xENX_ExpectedFieldNotFound = Failure<xENX_BaseObjectError, ErrorCode::kExpectedFieldNotFound>;
using xENX_RelationError = FailureGroup<xENX_Exception, struct RelationErrorTag>;
using xENX_RelationIsNotEmpty = Failure<xENX_RelationError, ErrorCode::kRelationIsNotEmpty>;

/// A formula that does not parse.
class xENX_ParserError : public xENX_Exception {
public:
    xENX_ParserError(ErrorCode code, int32_t position) : xENX_Exception(code), mPosition(position) {}

    /// The offset in the formula's text, counted from 0, at which the parser stood.
    int32_t GetPosition() const { return mPosition; }

private:
    int32_t mPosition;
};

/// Throws a plain `xKRT_Exception`. It is out of line so that a check costs a hot path one branch.
[[noreturn]] void Throw(ErrorCode code);

/// Throws the system's or a library's own error number.
[[noreturn]] void ThrowSystemError(int32_t number);

/// Throws `code` unless `condition` holds.
inline void Require(bool condition, ErrorCode code = ErrorCode::kAssertionFail) {
    if (!condition) [[unlikely]]
        Throw(code);
}

}  // namespace quenlo
