#pragma once

#include <memory>
#include <string_view>

#include "host/abi.h"
#include "kernel/cursor/cursor.h"

namespace quenlo {

/// Runs a SELECT for the host, which gets its cursor even when the statement fails; the outcome becomes the
/// last error.
std::unique_ptr<QNK_Cursor> OpenCursor(QNK_DataBase& database, std::string_view query);

/// A new QCursor that owns `cursor`; nil when the host makes none.
HostObject* Quenplug_WrapCursor(std::unique_ptr<QNK_Cursor> cursor);

}  // namespace quenlo
