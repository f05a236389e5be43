#pragma once

// An XML dump, behind its prolog:
//
//   Database
//     DatabaseDesc        the mode, segment size, schema version and date settings
//       BaseObjectDesc*
//         FieldDesc*      the type, the flags and what the type adds
//     DatabaseData
//       BaseObjectData*
//         Record*
//           f*            the record number, then each stored value that is not NULL
//
// The document declares ISO-8859-1 only to carry bytes; no text is converted. XML has no way to write most
// control characters, so such a byte b is written as the character 256 + b, of which the loader keeps 8 bits.

#include "objects/dump/dump.h"

namespace quenlo {

/// A writer of XML. A value that cannot be read gets an empty element; a record that cannot be read is left
/// out.
std::unique_ptr<ENX_Dump> ENX_MakeXMLDumpWriter(std::string_view path);

}  // namespace quenlo
