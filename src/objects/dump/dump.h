#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base/first_failure.h"
#include "core/io/output_file.h"
#include "core/sets/bit_set.h"
#include "objects/dump/dump_kind.h"

namespace quenlo {

class ENX_BaseObject;
class ENX_DataBase;

/// Writes one dump: the structure and the records of a database, as text.
///
/// A failure of the dump's file ends the dump at once. A failure to read the database does not, so that a
/// dump rescues what a damaged database still holds: the first one is thrown when the file is complete.
class ENX_Dump {
public:
    ENX_Dump(const ENX_Dump&) = delete;
    ENX_Dump& operator=(const ENX_Dump&) = delete;
    virtual ~ENX_Dump() = default;

    /// Writes every user table, which is left on its last record, and ends with `Finish`.
    virtual void DumpDatabase(ENX_DataBase& database) = 0;
    /// Writes the structure of one table.
    virtual void DumpTable(const ENX_BaseObject& table) = 0;

    /// Completes the file, and then throws the first failure that `Attempt` has caught.
    void Finish();

protected:
    /// Replaces the file at `path` by an empty one.
    explicit ENX_Dump(std::string_view path);

    template <class... Texts>
    void Append(const Texts&... texts) {
        ((GetBuffer() += texts), ...);
    }
    std::string& GetBuffer() { return mFile.GetBuffer(); }
    /// Writes the text appended so far, if there is enough of it. Never to be called inside `Attempt`.
    void FlushBuffer() { mFile.WriteIfFull(); }

    /// Runs a step that the dump can go on without. Answers as `FirstFailure::Run` does.
    template <class Step>
    auto Attempt(Step&& step) noexcept {
        return mFirstFailure.Run(step);
    }

    /// The records of `table`; none when its record map cannot be read.
    KRT_BitSet FindRecords(const ENX_BaseObject& table);

private:
    OutputFile mFile;
    FirstFailure mFirstFailure;
};

/// Reads one dump.
class ENX_DumpParser {
public:
    ENX_DumpParser(const ENX_DumpParser&) = delete;
    ENX_DumpParser& operator=(const ENX_DumpParser&) = delete;
    virtual ~ENX_DumpParser() = default;

    /// Adds the dump's tables to `database`, which is first created unless it is open.
    virtual void Load(ENX_DataBase& database) = 0;

protected:
    /// Opens the dump. `databasePath` is where `Load` creates the database.
    ENX_DumpParser(std::string_view path, std::string_view databasePath);

    KRT_FileWin& GetFile() { return mFile; }
    const std::string& GetDataBasePath() const { return mDataBasePath; }

private:
    KRT_FileWin mFile;
    std::string mDataBasePath;
};

/// Null, with no file touched, for a kind that has no writer or no reader.
std::unique_ptr<ENX_Dump> ENX_MakeDumpWriter(std::string_view path, DumpKind kind);
std::unique_ptr<ENX_DumpParser> ENX_MakeDumpReader(std::string_view path, std::string_view databasePath,
                                                   DumpKind kind);

}  // namespace quenlo
