/*
 * Holds what the dump formats share, the factories that pick a format, and the database methods
 * that run a dump or a load through them. A kind without a writer or reader yields a null pointer,
 * on which Dump and LoadDump simply return.
 */
#include "objects/dump/dump.h"

#include "objects/database/database.h"
#include "objects/dump/sql_writer.h"
#include "objects/dump/xml_parser.h"
#include "objects/dump/xml_writer.h"
#include "objects/table/base_object.h"

namespace quenlo {

ENX_Dump::ENX_Dump(std::string_view path) : mFile(std::make_unique<KRT_FileWin>(path)) {}

void ENX_Dump::Finish() {
    // When completing the file throws, that failure is the one reported and the one kept by
    // Attempt is not.
    mFile.Finish();
    mFirstFailure.Rethrow();
}

KRT_BitSet ENX_Dump::FindRecords(const ENX_BaseObject& table) {
    // The failure stays in mFirstFailure, so an unreadable map gives no records here and an
    // exception from Finish later.
    return Attempt([&] { return table.GetAllRecords(); }).value_or(KRT_BitSet());
}

ENX_DumpParser::ENX_DumpParser(std::string_view path, std::string_view databasePath)
    : mFile(path), mDataBasePath(databasePath) {
    mFile.Open();
}

std::unique_ptr<ENX_Dump> ENX_MakeDumpWriter(std::string_view path, DumpKind kind) {
    switch (kind) {
        case DumpKind::kSQL: return ENX_MakeSQLDumpWriter(path);
        case DumpKind::kXML: return ENX_MakeXMLDumpWriter(path);
    }
    return nullptr;
}

std::unique_ptr<ENX_DumpParser> ENX_MakeDumpReader(std::string_view path, std::string_view databasePath,
                                                   DumpKind kind) {
    return kind == DumpKind::kXML ? ENX_MakeXMLDumpReader(path, databasePath) : nullptr;
}

void ENX_DataBase::Dump(std::string_view path, DumpKind kind) {
    if (const std::unique_ptr<ENX_Dump> writer = ENX_MakeDumpWriter(path, kind))
        writer->DumpDatabase(*this);
}

void ENX_DataBase::LoadDump(std::string_view dumpPath, std::string_view databasePath, DumpKind kind) {
    if (const std::unique_ptr<ENX_DumpParser> reader = ENX_MakeDumpReader(dumpPath, databasePath, kind))
        reader->Load(*this);
}

}  // namespace quenlo
