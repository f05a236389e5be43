#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace quenlo {

/// The text that a statement's ":n" stands for. It may hold any bytes and need not end in a NUL.
class QNK_IParameter {
public:
    virtual ~QNK_IParameter() = default;

    virtual uint32_t GetSize() const = 0;
    virtual const char* GetData() const = 0;
};

/// ":1" is the parameter at position 1.
using ParameterList = OwningArray<QNK_IParameter>;

}  // namespace quenlo
