#pragma once

#include <string>

#include "sql/expr/item.h"

namespace quenlo {

/// A quoted text. As a number it is the one that it begins with. It is never NULL.
class ENX_Item_Str : public ENX_Item {
public:
    explicit ENX_Item_Str(std::string text)
        : ENX_Item_Str(ItemKind::kText, ResultKind::kText, std::move(text)) {}

    int32_t GetLong(const MethodInput& input) override;
    int64_t GetLLong(const MethodInput& input) override;
    double GetDouble(const MethodInput& input) override;
    size_t GetString(const MethodInput& input, TextBuffer buffer) final;
    TextValue GetStringValue(const MethodInput& input, uint32_t maxLength) final;
    bool IsConstant() const final { return true; }

protected:
    ENX_Item_Str(ItemKind kind, ResultKind resultKind, std::string text);

private:
    std::string mText;
};

/// A number as written in a formula. It is a double, and its text shows six digits of it.
class ENX_Item_Double final : public ENX_Item_Str {
public:
    explicit ENX_Item_Double(double value);

    int32_t GetLong(const MethodInput& input) override;
    int64_t GetLLong(const MethodInput& input) override;
    double GetDouble(const MethodInput& /*input*/) override { return mValue; }

private:
    double mValue;
};

}  // namespace quenlo
