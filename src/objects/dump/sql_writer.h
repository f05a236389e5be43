#pragma once

#include "objects/dump/dump.h"

namespace quenlo {

/// A writer of SQL text: for each table a CREATE TABLE and an INSERT for each record. A value that cannot be
/// read is written as NULL.
std::unique_ptr<ENX_Dump> ENX_MakeSQLDumpWriter(std::string_view path);

}  // namespace quenlo
