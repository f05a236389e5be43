/*
 * Searches the documentation's error page for a row with number and exact text, for each number
 * below 1000 that has a text.
 */
#include <gtest/gtest.h>

#include "core/base/error_code.h"
#include "support/temp_dir.h"

namespace quenlo {
namespace {

TEST(ErrorPage, ListsEveryNumberWithItsText) {
    const std::string page = ReadWholeFile(QUENLO_DOCS_PATH "/errors.md");
    for (int32_t number = 0; number < 1000; ++number) {
        const std::string text(ErrorText(static_cast<ErrorCode>(number)));
        // The leading bar and space keep 12 from matching inside the row of 112.
        const std::string row = "| " + std::to_string(number) + " | " + text + " |";
        EXPECT_TRUE(text.empty() || page.find(row) != std::string::npos) << row;
    }
}

}  // namespace
}  // namespace quenlo
