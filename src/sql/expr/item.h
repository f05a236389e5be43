#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include "fields/base/compiled_method.h"

namespace quenlo {

enum class ItemKind : uint8_t {
    kEmpty = 0,
    kNumber = 2,
    kText = 3,
    kFunction = 4,
    kField = 5,
};

/// The natural type of an item's value. It only decides how two items are compared.
enum class ResultKind : uint8_t {
    kUndecided = 0,
    kInteger = 1,
    kDouble = 2,
    kText = 3,
};

/// Two integers stay integers and two texts stay texts; every other pair meets as doubles.
constexpr ResultKind ENX_ResultKind(ResultKind a, ResultKind b) {
    return a == b && a != ResultKind::kUndecided ? a : ResultKind::kDouble;
}

/// Room for a text and the NUL behind it. Never empty.
using TextBuffer = std::span<char>;

/// A text that the caller owns.
using TextValue = std::optional<std::string>;

inline constexpr uint32_t kNoLimit = UINT32_MAX;

/// A node of a formula's tree. It has no type of its own: the consumer asks for the value in the form it
/// needs, the item asks its arguments in turn, and `IsNull` then tells whether that value was NULL. Only the
/// flag counts: the text of a NULL number is "0".
///
/// This class itself is the empty item, which stands for a missing operand and is always NULL.
class ENX_Item {
public:
    ENX_Item() = default;
    ENX_Item(const ENX_Item&) = delete;
    ENX_Item& operator=(const ENX_Item&) = delete;
    virtual ~ENX_Item() = default;

    ItemKind GetKind() const { return mKind; }
    ResultKind GetResultKind() const { return mResultKind; }

    /// Whether the value asked for last was NULL.
    bool IsNull() const { return mNull; }

    virtual int32_t GetLong(const MethodInput& input);
    virtual int64_t GetLLong(const MethodInput& input);
    virtual double GetDouble(const MethodInput& input);

    /// The one of the three above that gives a `Number`.
    template <class Number>
    Number Get(const MethodInput& input) {
        if constexpr (std::is_same_v<Number, int32_t>)
            return GetLong(input);
        else if constexpr (std::is_same_v<Number, int64_t>)
            return GetLLong(input);
        else
            return GetDouble(input);
    }

    /// Writes the text with a NUL behind it, and returns its length. In too short a buffer some functions
    /// give another text than the beginning of the whole one.
    virtual size_t GetString(const MethodInput& input, TextBuffer buffer);

    /// At most `maxLength` characters of the text. A NULL may come without a text.
    virtual TextValue GetStringValue(const MethodInput& input, uint32_t maxLength);

    /// The first `maxLength` characters of the whole text, which a function that is asked for less need not
    /// give: it may work on arguments that it cut first. A consumer that cuts the text asks this.
    TextValue GetFrontOfText(const MethodInput& input, uint32_t maxLength);

    /// Evaluates the item only to tell whether it is NULL.
    virtual bool TestNull(const MethodInput& input);

    /// Only literals are.
    virtual bool IsConstant() const { return false; }

    /// Whether `GetLengthBound` is the same for all records. Decided at the first call.
    bool HasFixedLength();

    /// The most characters that `GetString` can write for the record.
    uint32_t GetLengthBound(const MethodInput& input);

    /// Whether a field of `liveTable` that the item reads, directly or not, is marked as changed.
    virtual bool IsChanged(const FieldTable& /*liveTable*/) { return false; }

    /// Whether the item reads the column of `field`, directly or through method fields.
    virtual bool UsesField(const KRT_BaseField& /*field*/) { return false; }

    /// The number of items on the longest way down from this one, itself included.
    virtual uint32_t GetHeight() const { return 1; }

protected:
    ENX_Item(ItemKind kind, ResultKind resultKind) : mKind(kind), mResultKind(resultKind) {}

    /// Computes the bound. An item of fixed length is asked once, for no record.
    virtual uint32_t GetMaxLength(const MethodInput& /*input*/) { return 0; }

    /// Decides, through `SetLengthMode`, whether the bound depends on the record.
    virtual void InitLength() { SetLengthMode(false); }

    void SetLengthMode(bool fixed) { mLengthMode = fixed ? LengthMode::kFixed : LengthMode::kVariable; }
    void SetFixedLength(uint32_t maxLength) {
        SetLengthMode(true);
        mMaxLength = maxLength;
    }

    void SetResultKind(ResultKind kind) { mResultKind = kind; }
    void SetNull(bool null) { mNull = null; }

private:
    enum class LengthMode : uint8_t { kUndecided, kFixed, kVariable };

    ItemKind mKind = ItemKind::kEmpty;
    ResultKind mResultKind = ResultKind::kUndecided;
    bool mNull = false;
    LengthMode mLengthMode = LengthMode::kUndecided;
    /// A variable bound holds only during the evaluation `mMeasuredIn`.
    uint32_t mMaxLength = 0;
    uint64_t mMeasuredIn = 0;
};

using ItemPtr = std::unique_ptr<ENX_Item>;

}  // namespace quenlo
