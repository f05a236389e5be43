/*
 * Runs a statement through a cursor and writes its rows as one string, so that a test can compare
 * a whole result at once. Select gives the executed cursor, Rows walks it from the first record
 * and Row writes the current one.
 */
#pragma once

#include <memory>
#include <string>

#include "sql/cursor/cursor.h"
#include "support/test_database.h"

namespace quenlo {

class SelectFixture : public TestDatabase {
protected:
    std::unique_ptr<ENX_Cursor> Select(std::string_view statement) {
        auto cursor = std::make_unique<ENX_Cursor>(Db());
        cursor->ParseSQL(statement);
        cursor->Execute();
        return cursor;
    }

    /// The rows as "a,b a,b", with "-" for NULL; the number of the error when there is one.
    std::string Rows(std::string_view statement) {
        const std::unique_ptr<ENX_Cursor> cursor = Select(statement);
        const auto error = static_cast<int32_t>(cursor->GetError());
        return error != 0 ? "error " + std::to_string(error) : Rows(*cursor);
    }

    static std::string Rows(ENX_Cursor& cursor) {
        std::string text;
        for (bool found = cursor.FirstRecord(); found; found = cursor.NextRecord())
            text += (text.empty() ? "" : " ") + Row(cursor);
        return text;
    }

    static std::string Row(const ENX_Cursor& cursor) {
        std::string text;
        // Columns count from 1, and the null pointer after the last one ends the loop.
        for (uint32_t i = 1; KRT_BaseField* column = cursor.GetColumn(i); ++i)
            text += (i == 1 ? "" : ",") + column->GetValueAsString().value_or("-");
        return text;
    }
};

}  // namespace quenlo
