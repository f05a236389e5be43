#pragma once

#include <memory>

namespace quenlo {

/// The base of the objects that several owners share: keys and ciphers. They are never copied.
class KRT_Sharable {
public:
    KRT_Sharable(const KRT_Sharable&) = delete;
    KRT_Sharable& operator=(const KRT_Sharable&) = delete;
    virtual ~KRT_Sharable() = default;

protected:
    KRT_Sharable() = default;
};

/// One owner of a `KRT_Sharable`; the object dies with its last one.
template <class T>
using KRT_SharablePtr = std::shared_ptr<T>;

}  // namespace quenlo
