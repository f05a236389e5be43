#pragma once

// What a method field needs of its formula. The sql layer implements it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/types.h"

namespace quenlo {

class FieldOwner;
class FieldTable;
class KRT_BaseField;

/// The values that a formula is evaluated on.
struct MethodInput {
    RecID record = 0;

    /// When set, the formula reads the buffers of this table's fields as they stand, pending edits included
    /// (`KRT_BaseField::FindCopyIn`). Else it reads what is stored for `record`, through copies of its own.
    /// It never moves a table's field.
    const FieldTable* liveTable = nullptr;

    /// Set by the formula itself: a number that no other of its evaluations has, or 0.
    uint64_t evaluation = 0;
};

/// In a cycle of method fields, the field whose formula is busy reads as NULL.
class CompiledMethod {
public:
    virtual ~CompiledMethod() = default;

    virtual int32_t GetLong(const MethodInput& input) = 0;
    virtual int64_t GetLLong(const MethodInput& input) = 0;
    virtual double GetDouble(const MethodInput& input) = 0;
    /// Writes what fits of the text into `text`, with a NUL behind it, and returns its length.
    virtual size_t GetString(const MethodInput& input, std::span<char> text) = 0;
    /// At most `maxLength` characters of the text; nothing when the formula gives none.
    virtual std::optional<std::string> GetStringValue(const MethodInput& input, uint32_t maxLength) = 0;

    /// Whether the last value asked for was NULL.
    virtual bool IsNull() const = 0;
    /// Whether one of the other operations is under way. None of them may be called then.
    virtual bool IsBusy() const { return false; }

    /// Whether a field of `liveTable` that the formula reads, directly or not, is marked as changed.
    virtual bool IsChanged(const FieldTable& liveTable) = 0;
    /// Whether the formula reads the column of `field`, directly or through other method fields.
    virtual bool UsesField(const KRT_BaseField& field) = 0;
};

/// Compiles `text` over the fields of `owner`. Throws the parser's error; null stands for a formula that is
/// always NULL.
using MethodCompiler = std::unique_ptr<CompiledMethod> (*)(FieldOwner& owner, std::string_view text);

/// Called once at start-up. Until then every formula is NULL.
void InstallMethodCompiler(MethodCompiler compiler);

/// Compiles with the installed compiler; never null.
std::unique_ptr<CompiledMethod> CompileFormula(FieldOwner& owner, std::string_view text);

/// The formula whose every value is NULL.
std::unique_ptr<CompiledMethod> MakeEmptyMethod();

}  // namespace quenlo
