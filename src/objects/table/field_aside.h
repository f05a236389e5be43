#pragma once

// Where the files of a dropped field wait between the change of the catalogue and their deletion.
//
// A field's place names its files, and the catalogue and the files lie in different volumes, so a crash can
// store the one change without the other. The files of the fields therefore take their new numbers on disk
// before the catalogue forgets the field, and the dropped field's files wait under a name that says what an
// open needs to know. In a table of fewer than 16,384 fields, system fields included, that is a sub-number:
//
//   bit 15      set: no field of such a table has such a number
//   bit 14      the parity of the table's field count before the drop
//   bits 0-13   the dropped field's place
//
// A wider table has no such bits to spare in its numbers; there the files keep the dropped field's place as
// their sub-number, and their kinds carry the marks instead:
//
//   kind bit 14     set: no file of a field has such a kind (`kFieldKindMarks`)
//   kind bit 13     the parity of the table's field count before the drop
//   kind bits 0-12  the file's own kind
//
// Kind bit 13 alone marks instead the new files of a change of type or length in such a table while they wait
// for the catalogue (`kPendingKindMark`).
//
// An open that finds such files tells by the parity whether the catalogue still names the field: if it
// does, the fields after it take their old numbers back, and the field its files; if not, the drop is
// complete but for the deletion of the files.

#include <cstdint>

namespace quenlo {

class KRT_DataBase;
class ENX_ObjectTable;

/// Where the files of a dropped field wait: a sub-number, and the marks that their kinds take.
struct AsideName {
    uint16_t number = 0;
    uint16_t kindMark = 0;
};

/// The name for the files of the field at `position` of a table of `count` fields, for any count that a
/// table may have.
AsideName AsideNameOf(uint32_t count, uint16_t position);

/// Deletes what files of `table` lie under numbers that none of its fields has and that a new field or a
/// renumbering would take, and those that wait for their deletion, after finishing each conversion that
/// waits for the catalogue. The new files of a conversion that the catalogue still marks on a field stay
/// for that field's `SettleConversion`. Does nothing on a read-only volume.
void DeleteFilesBeyondFields(KRT_DataBase& database, const ENX_ObjectTable& table);

/// For a table whose fields were just loaded, before its files are opened: puts the numbers of its files in
/// step with the catalogue after a drop that a crash cut short. On a read-only volume only in memory.
void SettleDroppedField(KRT_DataBase& database, const ENX_ObjectTable& table);

}  // namespace quenlo
