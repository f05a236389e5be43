#pragma once

#include <array>

namespace quenlo {

/// Makes the storage layer's process-wide state: the language list and the default date format.
void KRT_StartUp();

/// Releases what `KRT_StartUp` made. No language found before may be used afterwards.
void KRT_ShutDown();

/// Entry k is the double nearest to 10^k, which repeated multiplication would miss from 10^23 on.
inline constexpr std::array<double, 32> KRT_PowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
};

}  // namespace quenlo
