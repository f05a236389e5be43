#pragma once

#include <memory>

namespace quenlo {

/// Deletes the object it holds when the scope ends, unless the object was handed on.
template <class T>
using KRT_Deleter = std::unique_ptr<T>;

}  // namespace quenlo
