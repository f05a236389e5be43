#pragma once

// The statements of `QNK_DataBase::SqlExecute`. Each is given an open database and the text behind its first
// word, reads all of that text before it changes anything, and throws the code of a fault. Nothing is rolled
// back. On a read-only database they change nothing.

#include <cstdint>
#include <string_view>

#include "kernel/database/parameter.h"

namespace quenlo {

class QNK_BaseObject;
class QNK_DataBase;
class QNK_Field;

/// The number of records added, selected for the update, and gone.
uint32_t SqlInsert(QNK_DataBase& database, std::string_view text, const ParameterList& parameters);
uint32_t SqlUpdate(QNK_DataBase& database, std::string_view text, const ParameterList& parameters);
uint32_t SqlDelete(QNK_DataBase& database, std::string_view text);

void SqlCreate(QNK_DataBase& database, std::string_view text);
void SqlAlter(QNK_DataBase& database, std::string_view text);
void SqlDrop(QNK_DataBase& database, std::string_view text);

void SqlConvert(QNK_DataBase& database, std::string_view text);
void SqlReindex(QNK_DataBase& database, std::string_view text);
void SqlCompact(QNK_DataBase& database, std::string_view text);
void SqlDefragment(QNK_DataBase& database, std::string_view text);
void SqlDiagnose(QNK_DataBase& database, std::string_view text);

/// The stored table or field of that name. One that is missing or only declared gives 602 or 603.
QNK_BaseObject& RequireTable(const QNK_DataBase& database, std::string_view name);
QNK_Field& RequireField(const QNK_BaseObject& table, std::string_view name);

}  // namespace quenlo
