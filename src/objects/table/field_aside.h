#pragma once

// Where the files of a dropped field wait between the change of the catalogue and their deletion.
//
// A field's place names its files, and the catalogue and the files lie in different volumes, so a crash can
// store the one change without the other. The files of the fields therefore take their new numbers on disk
// before the catalogue forgets the field, and the dropped field's files wait under a number that says what
// an open needs to know:
//
//   bit 15      set: no field of a table of fewer than 16,384 fields has such a number
//   bit 14      the parity of the table's field count before the drop, system fields included
//   bits 0-13   the dropped field's place
//
// An open that finds such files tells by the parity whether the catalogue still names the field: if it
// does, the fields after it take their old numbers back, and the field its files; if not, the drop is
// complete but for the deletion of the files.

#include <cstdint>

namespace quenlo {

class KRT_DataBase;
class ENX_ObjectTable;

/// The number for the files of the field at `position` of a table of `count` fields, or 0 for a table that
/// has too many fields for one.
uint16_t AsideNumber(uint32_t count, uint16_t position);

/// Deletes what files of `table` lie under numbers that none of its fields has and that a new field or a
/// renumbering would take, and those that wait for their deletion, after finishing each conversion that
/// waits for the catalogue. Does nothing on a read-only volume.
void DeleteFilesBeyondFields(KRT_DataBase& database, const ENX_ObjectTable& table);

/// For a table whose fields were just loaded, before its files are opened: puts the numbers of its files in
/// step with the catalogue after a drop that a crash cut short. On a read-only volume only in memory.
void SettleDroppedField(KRT_DataBase& database, const ENX_ObjectTable& table);

}  // namespace quenlo
