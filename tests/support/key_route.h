#pragma once

// The three owners whose key a change can replace, for tests that run one change through each of them.

#include <string>

#include <gtest/gtest.h>

namespace quenlo {

/// Whose key changes: the database's, a table's or a field's own.
enum class KeyRoute { kDatabase, kTable, kField };

/// Every route, for `INSTANTIATE_TEST_SUITE_P`.
inline auto EveryKeyRoute() {
    return testing::Values(KeyRoute::kDatabase, KeyRoute::kTable, KeyRoute::kField);
}

/// The name of a test for one route.
inline std::string KeyRouteName(const testing::TestParamInfo<KeyRoute>& info) {
    constexpr const char* kNames[] = {"Database", "Table", "Field"};
    return kNames[static_cast<int>(info.param)];
}

}  // namespace quenlo
