#pragma once

#include "objects/dump/dump.h"

namespace quenlo {

/// A reader of XML dumps. It streams the file, and keeps only the descriptions and the value at hand.
///
/// A document that is not well-formed gives expat's error code; the temporary fields are dropped then, and a
/// database that the load created is closed. Any other failure leaves the database open, as far as it got.
std::unique_ptr<ENX_DumpParser> ENX_MakeXMLDumpReader(std::string_view path, std::string_view databasePath);

}  // namespace quenlo
