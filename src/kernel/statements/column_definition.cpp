/*
 * Turns the text of a column definition into a fieldInfo, and that into a field of a table.
 * ParseColumn takes the name, the type, the parameters in parentheses and the attributes off the
 * front of the text, and its helpers share that one view, each moving it past what it has read.
 * CreateColumn then works from the fieldInfo alone, and drops the new field again if one of its
 * flags cannot be set.
 */
#include "kernel/statements/column_definition.h"

#include <vector>

#include "core/base/field_types.h"
#include "core/base/scope_guard.h"
#include "core/text/ascii.h"
#include "core/text/number_text.h"
#include "fields/base/type_names.h"
#include "fields/factory/field_factory.h"
#include "kernel/statements/statements.h"
#include "kernel/statements/tokens.h"
#include "objects/links/deletion_control.h"

namespace quenlo {
namespace {

using enum FieldType;

constexpr std::pair<std::string_view, FieldFlags> kFlagWords[] = {
    {"unique", FieldFlag::kUnique},
    {"indexed", FieldFlag::kIndexed},
    {"words", FieldFlag::kByWords},
    {"compressed", FieldFlag::kCompressed},
};

// Whatever the order of the words, the flags are set in this one.
constexpr FieldFlags kFlagOrder[] = {FieldFlag::kNullable, FieldFlag::kCompressed, FieldFlag::kUnique,
                                     FieldFlag::kByWords, FieldFlag::kIndexed};

// For a type with a maximum length, nothing may follow the number, so 12x is refused. For other
// types, text that is no number gives 0.
uint32_t ParseSize(std::string_view text, FieldType type) {
    const std::optional<int32_t> size = ScanLong(text);
    if (HasMaxLength(type))
        Require(size && text.empty() && *size >= 0 && *size <= UINT16_MAX, ErrorCode::kInvalidFieldLength);
    return static_cast<uint32_t>(size.value_or(0));
}

// length [, language] )
void ParseTypeParameters(std::string_view& text, fieldInfo& column) {
    // The word may be a size or the table of an ObjectPtr, so it is kept in target as well as
    // tried as a number.
    column.target = ExpectName(text, ErrorCode::kInvalidFieldLength);
    column.options.size = ParseSize(column.target, column.type);
    if (Accept(text, ',')) {
        column.options.language = ExpectName(text, ErrorCode::kSyntax);
        Require(IsStringType(column.type) || column.type == kText, ErrorCode::kSyntax);
    }
    Expect(text, ')', ErrorCode::kExpectedRightParen);
}

// Quotes do not hide a parenthesis.
std::string_view ParseFormula(std::string_view& text) {
    // Starting at a parenthesis brings depth to 1 at once, so the decrement below cannot go under
    // 0. For (a+(b)) depth runs 1, 2, 1, 0, and the formula is a+(b).
    Require(text.starts_with('('), ErrorCode::kExpectedLeftParen);
    size_t depth = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '(') {
            ++depth;
        } else if (text[index] == ')' && --depth == 0) {
            const std::string_view formula = text.substr(1, index - 1);
            text.remove_prefix(index + 1);
            QNK_SkipBlanks(text);
            return formula;
        }
    }
    Throw(ErrorCode::kExpectedRightParen);
}

void ParseReferences(std::string_view& text, fieldInfo& column) {
    Require(column.type == kObjectPtr, ErrorCode::kWrongFieldType);
    column.target = QNK_ScanName(text);
    // Without these words the deletion control that the options started with stays.
    if (!Accept(text, "on") || !Accept(text, "delete"))
        return;
    if (Accept(text, "cascade")) {
        column.options.deletionControl = DeletionControl::kCascade;
    } else if (Accept(text, "restrict")) {
        column.options.deletionControl = DeletionControl::kRestrict;
    } else if (Accept(text, "set")) {
        Expect(text, "null", ErrorCode::kExpectedNull);
        column.options.deletionControl = DeletionControl::kSetNull;
    }
}

/// False when no attribute comes next.
bool ParseAttribute(std::string_view& text, fieldInfo& column) {
    for (const auto& [word, flag] : kFlagWords) {
        if (Accept(text, word)) {
            column.flags |= flag;
            return true;
        }
    }
    if (Accept(text, "not")) {
        Expect(text, "null", ErrorCode::kExpectedNull);
        // A new fieldInfo has this flag set, so a column takes nulls unless it is cleared here.
        column.flags &= ~FieldFlag::kNullable;
        return true;
    }
    if (Accept(text, "references")) {
        ParseReferences(text, column);
        return true;
    }
    return false;
}

}  // namespace

FieldType QNK_FieldTypeByName(std::string_view name) {
    for (const FieldTypeInfo& info : kFieldTypes) {
        // Types without a class name are passed over, or an empty name would match them.
        if (!info.className.empty() && EqualsNoCase(name, info.className))
            return info.type;
    }
    return kUnknown;
}

fieldInfo ParseColumn(std::string_view& text) {
    fieldInfo column;
    column.name = ExpectName(text, ErrorCode::kSqlFieldNotFound);
    column.type = QNK_FieldTypeByName(QNK_ScanName(text));
    Require(column.type != kUnknown, ErrorCode::kWrongFieldType);
    // Without parentheses, a type with a maximum length takes the default one, read from a field
    // that is made just for this.
    if (Accept(text, '('))
        ParseTypeParameters(text, column);
    else if (HasMaxLength(column.type))
        column.options.size = KRT_MakeField(column.name, column.type)->GetSettings().maxLength;

    // The words method and null are tried before each attribute, so they may stand between
    // attributes or after the last. The loop ends when ParseAttribute finds nothing more.
    do {
        if (Accept(text, "method"))
            column.options.method = ParseFormula(text);
        Accept(text, "null");
    } while (ParseAttribute(text, column));
    return column;
}

void CreateColumn(QNK_BaseObject& table, const fieldInfo& column) {
    FieldOptions options = column.options;
    if (column.type == kObjectPtr)
        options.target = &RequireTable(table.GetDataBase(), column.target);
    // The field takes its flags before the catalogue names it, so that no crash leaves it named without its
    // index; the calls after it then find each flag set already.
    std::vector<FieldFlags> flags;
    for (const FieldFlags flag : kFlagOrder) {
        if ((column.flags & flag) != 0)
            flags.push_back(flag);
    }
    options.flags = flags;
    QNK_Field* const field = table.CreateField(column.name, column.type, options);
    // The guard is set up only after this test, so a refused name cannot make it drop a column
    // that already had that name.
    Require(field != nullptr, ErrorCode::kCantCreateField);
    // A column that lacks one of its flags is not the one asked for, and would refuse the statement again. A
    // failure that met the flag may meet the first drop too.
    ScopeGuard dropOnFailure([&] {
        constexpr int kAttempts = 3;
        // Each round looks the column up again, and the loop ends once it is gone. Rounds 1 and 2
        // ignore a failure to delete; round 3 does not.
        for (int attempt = 1; QNK_Field* const left = table.FindField(column.name); ++attempt) {
            if (attempt == kAttempts) {
                table.DeleteField(*left);
                return;
            }
            IgnoreFailure([&] { table.DeleteField(*left); });
        }
    });
    for (const FieldFlags flag : flags)
        field->SetFlag(flag);
    dropOnFailure.Dismiss();
}

}  // namespace quenlo
