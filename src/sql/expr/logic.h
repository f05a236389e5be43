#pragma once

#include "sql/expr/function_item.h"

namespace quenlo {

/// A chain of AND or of OR. It stops at the first operand whose truth is `kDecisive`. Operands count by their
/// integer value, so a NULL is false, and the chain itself is never NULL.
template <bool kDecisive>
class ConnectiveItem final : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

    int32_t GetLong(const MethodInput& input) override {
        for (size_t i = 0; i < GetArgumentCount(); ++i) {
            if ((Argument(i).GetLong(input) != 0) == kDecisive)
                return kDecisive;
        }
        return !kDecisive;
    }
};

using ENX_Item_Func_Cmp_And = ConnectiveItem<false>;
using ENX_Item_Func_Cmp_Or = ConnectiveItem<true>;

template <bool kNull>
class NullTestItem final : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

    int32_t GetLong(const MethodInput& input) override { return Argument(0).TestNull(input) == kNull; }
};

using ENX_Item_Func_Cmp_IsNull = NullTestItem<true>;
using ENX_Item_Func_Cmp_IsNotNull = NullTestItem<false>;

/// It reads its operand as a double, and is NULL with it.
class ENX_Item_Func_Cmp_Not final : public ENX_Item_Func_Cmp {
public:
    using ENX_Item_Func_Cmp::ENX_Item_Func_Cmp;

    int32_t GetLong(const MethodInput& input) override { return Read<double>(0, input) == 0.0; }

    /// Leaves this item fit only to be destroyed.
    ItemPtr ReleaseOperand() { return ReleaseArgument(0); }
};

}  // namespace quenlo
