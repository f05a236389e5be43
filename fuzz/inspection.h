// Reading a database through the host, to reach the code behind an input and to judge what it left.

#pragma once

#include <string>

#include "fuzz/sandbox.h"

namespace quenlo::fuzz {

/// The values of the first rows of a cursor or table, as one text. Failures are passed over.
std::string ReadRows(const Object& rows);

/// `ReadRows` of every table, with the names of tables and fields.
std::string ReadTables(const Object& database);

/// Expects of an open database that has met only the engine's own operations: it passes DIAGNOSE, it closes
/// to a volume that keeps every rule of the format, and it opens again with the same values.
void ExpectSound(const Sandbox& sandbox, const Object& database);

}  // namespace quenlo::fuzz
