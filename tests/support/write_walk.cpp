#include "support/write_walk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/io/cache.h"
#include "core/sets/array_set.h"
#include "fields/base/base_field.h"
#include "fields/base/type_names.h"
#include "fields/blob/blob_field.h"
#include "kernel/cursor/cursor.h"
#include "kernel/database/database.h"
#include "kernel/database/kernel.h"
#include "kernel/fields/field.h"
#include "kernel/table/base_object.h"
#include "objects/database/database.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"
#include "objects/table/object_table.h"
#include "platform/file.h"
#include "support/errors.h"

namespace quenlo {
namespace {

/// Parts a description of `DescribeAndChange` in two: what the reopen reads, and what the later change does.
constexpr std::string_view kLaterChange = "after a later change:\n";
/// How many writes a walk of `kOnceThenKilled` fails first, and at how many a walk of `kKilledTwice` kills
/// first, and then kills the open after it, at most.
constexpr uint64_t kFirstFailures = 6;
constexpr uint64_t kFirstKills = 40;
/// Opens the part of a description that a read-only open, made first, read.
constexpr std::string_view kReadOnly = "in a read-only open:\n";
/// Begins a line of a reader that answered what the stored values do not say.
constexpr std::string_view kJudge = "judge: ";

/// The columns that the later change adds to each table: two, as a second new column is the one that takes
/// the number a column dropped just before had.
constexpr std::string_view kLaterColumns[] = {"later0", "later1"};
constexpr uint32_t kLaterColumnSize = 50;

/// The length of a value that `FillParentsAndChildren` and the later change put in a chained column: several
/// blocks.
constexpr size_t kLongValue = 3000;
/// One record in so many of `FillParentsAndChildren` has such values.
constexpr int kLongRecords = 25;

std::string CodeText(ErrorCode code) {
    return "error " + std::to_string(static_cast<int>(code));
}

/// A value on one line, in brackets; a bracket or a line break within it is escaped, so that a line of a
/// record parts into its values again.
std::string Bracketed(std::string_view value) {
    std::string text = "[";
    for (size_t special; (special = value.find_first_of("\\]\n")) != std::string_view::npos;
         value.remove_prefix(special + 1)) {
        const char c = value[special];
        text.append(value.substr(0, special)).append(1, '\\').append(1, c == '\n' ? 'n' : c);
    }
    return text.append(value) += ']';
}

/// The flags that a user sets, by name, with the formula of a method field: "(Indexed,Unique)".
std::string FlagsText(const KRT_BaseField& field) {
    static constexpr std::pair<FieldFlags, std::string_view> kNames[] = {
        {FieldFlag::kIndexed, "Indexed"},       {FieldFlag::kUnique, "Unique"},
        {FieldFlag::kNullable, "Nullable"},     {FieldFlag::kByWords, "ByWords"},
        {FieldFlag::kCompressed, "Compressed"},
    };
    std::string text;
    for (const auto& [flag, name] : kNames) {
        if (field.HasFlag(flag))
            text += "," + std::string(name);
    }
    if (field.IsMethod())
        text += ",Method" + Bracketed(field.GetMethodText().value_or(""));
    return text.empty() ? text : "(" + text.substr(1) + ")";
}

/// What the later change added: the record of each table that it has come to, 0 where that failed, and the
/// parts that a child's record took in the tables above it, by the name of the child.
struct AddedRecords {
    std::map<const ENX_BaseObject*, RecID> records;
    std::map<std::pair<const ENX_BaseObject*, RecID>, std::string> parts;

    /// The record added to `table`, or 0.
    RecID Of(const ENX_BaseObject* table) const {
        const auto found = records.find(table);
        return found == records.end() ? 0 : found->second;
    }
};

/// The records that the index of `field` lists under each key of the current value. A column indexed by words
/// has a key for each word, and a search by the whole value, which is no word, finds none of them.
std::vector<KRT_ArraySet> ListedUnderEachKey(KRT_BaseField& field) {
    std::vector<std::vector<uint8_t>> keys;
    for (const void* const key : field.GetKeys()) {
        const auto* const bytes = static_cast<const uint8_t*>(key);
        keys.emplace_back(bytes, bytes + field.GetKeySize(key));
    }
    std::vector<KRT_ArraySet> listed(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        field.AppendRecordsOfKey(keys[i].data(), listed[i]);
    return listed;
}

/// The records that the index of `field` misses by their own values, or gives though they are gone.
std::string CheckIndex(ENX_BaseObject& table, KRT_BaseField& field) {
    std::string misses;
    const KRT_BitSet existing = table.GetAllRecords();
    const bool byWords = field.HasFlag(FieldFlag::kByWords);
    existing.ForEach([&](RecID record) {
        if (!table.GoTo(record) || field.IsNull())
            return;
        bool missed = false;
        std::vector<RecID> found;
        const ErrorCode code = ErrorOf([&] {
            if (byWords) {
                for (const KRT_ArraySet& listed : ListedUnderEachKey(field)) {
                    missed = missed || !listed.Include(record);
                    found.insert(found.end(), listed.begin(), listed.end());
                }
                return;
            }
            const KRT_BitSet records = field.FindValue(field.GetBuffer());
            missed = !records.Include(record);
            records.ForEach([&](RecID other) { found.push_back(other); });
        });
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        if (code != ErrorCode::kNoError) {
            misses += " " + std::to_string(record) + ": " + CodeText(code);
        } else if (missed) {
            misses += " " + std::to_string(record) + " missed";
        } else {
            for (const RecID other : found) {
                if (!existing.Include(other))
                    misses += " " + std::to_string(other) + " gone";
            }
        }
    });
    return misses.empty() ? std::string() : "  index of " + field.GetName() + ":" + misses + "\n";
}

/// The value of `field` in the current record, as `DescribeTable` gives it. A pointer to a record that the
/// later change added reads as `[new]`, whichever number that record took.
std::string ValueText(KRT_BaseField& field, const AddedRecords& added) {
    // A BLOB's bytes as they are, not as the hex text that it shows: the same value at a fraction of the
    // cost.
    const auto* const blob =
        field.GetType() == FieldType::kBLOB ? dynamic_cast<const BF_BLOB*>(&field) : nullptr;
    std::optional<std::string> value;
    const ErrorCode code = ErrorOf([&] { value = blob ? blob->ReadAll() : field.GetValueAsString(); });
    if (code != ErrorCode::kNoError)
        return CodeText(code);
    if (!value)
        return "NULL";
    if (const auto* const pointer = dynamic_cast<const F_ObjectPTR*>(&field)) {
        const RecID target = added.Of(pointer->GetTarget());
        if (target != 0 && *value == std::to_string(target))
            return "[new]";
    }
    return Bracketed(*value);
}

std::string DescribeTable(ENX_BaseObject& table, const AddedRecords& added) {
    std::string text = "table " + table.GetName() + ":";
    const KRT_Array<KRT_BaseField> fields = table.GetFields();
    for (KRT_BaseField* const field : fields)
        text += " " + field->GetName() + " " + std::string(KRT_TypeCodeToName(field->GetType())) +
                FlagsText(*field);
    text += "\n";
    const RecID newRecord = added.Of(&table);
    const ErrorCode walked = ErrorOf([&] {
        table.GetAllRecords().ForEach([&](RecID record) {
            const auto part = added.parts.find({&table, record});
            text += "  " +
                    (record == newRecord         ? std::string("new")
                     : part != added.parts.end() ? "new " + part->second
                                                 : std::to_string(record)) +
                    ":";
            if (!table.GoTo(record)) {
                text += " unreachable\n";
                return;
            }
            for (KRT_BaseField* const field : fields)
                text += " " + ValueText(*field, added);
            text += "\n";
        });
        for (KRT_BaseField* const field : fields) {
            if (field->GetIndex())
                text += CheckIndex(table, *field);
        }
    });
    if (walked != ErrorCode::kNoError)
        text += "  " + CodeText(walked) + "\n";
    return text;
}

std::string DescribeDatabase(ENX_DataBase& database, const AddedRecords& added) {
    std::string text;
    std::string unchecked;
    for (ENX_BaseObject* const table : database.GetUserTables()) {
        text += DescribeTable(*table, added);
        for (const KRT_BaseField* const field : table->GetFields()) {
            if (field->IsLeftUnchecked())
                unchecked += " " + table->GetName() + "." + field->GetName();
        }
    }
    std::string report;
    bool sound = false;
    const ErrorCode code = ErrorOf([&] { sound = database.Diagnose(report, true); });
    if (code != ErrorCode::kNoError)
        return text + "DIAGNOSE: " + CodeText(code) + "\n";
    text += sound ? "DIAGNOSE: All right" : "DIAGNOSE: Problems found";
    if (!unchecked.empty())
        text += ", not checked:" + unchecked;
    return text + "\n" + (sound ? std::string() : report);
}

/// Gives `field` a value in the record that the later change adds: several blocks in a chained column, a
/// value that no record of the fixtures has in the others, and in a pointer the record added to its target.
void SetLaterValue(KRT_BaseField& field, const AddedRecords& added) {
    if (field.IsMethod())
        return;
    switch (field.GetType()) {
        case FieldType::kText:
        case FieldType::kBLOB: return field.SetValueFromText(LongValue(field.GetName(), kLongValue));
        case FieldType::kObjectPtr: {
            if (const RecID target = added.Of(dynamic_cast<const F_ObjectPTR&>(field).GetTarget()))
                field.SetValueFromText(std::to_string(target));
            return;
        }
        default: return field.SetValueFromText("4242");
    }
}

/// Adds the later change's columns and record to `table`, and tells what failed.
std::string ChangeLater(ENX_BaseObject& table, AddedRecords& added) {
    std::string failures;
    const auto attempt = [&](std::string_view what, const std::function<void()>& step) {
        const ErrorCode code = ErrorOf(step);
        if (code != ErrorCode::kNoError)
            failures += std::string(what) + " to " + table.GetName() + ": " + CodeText(code) + "\n";
    };
    for (const std::string_view column : kLaterColumns) {
        attempt("adding a column", [&] {
            const KRT_BaseField* const field =
                table.CreateField(column, FieldType::kVarChar, {.size = kLaterColumnSize});
            Require(field != nullptr, ErrorCode::kCantCreateField);
        });
    }
    RecID& record = added.records[&table];
    // Without the record of another table that it points to, this one would show that failure as a value.
    for (const KRT_BaseField* const field : table.GetFields()) {
        const auto* const pointer = dynamic_cast<const F_ObjectPTR*>(field);
        const auto target = pointer ? added.records.find(pointer->GetTarget()) : added.records.end();
        if (target != added.records.end() && target->first != &table && target->second == 0)
            return failures + "adding a record to " + table.GetName() + ": none in " +
                   target->first->GetName() + "\n";
    }
    attempt("adding a record", [&] {
        table.ClearRecordBuffer();
        for (KRT_BaseField* const field : table.GetFields())
            SetLaterValue(*field, added);
        record = table.AddRecord();
        // The levels above stand on the parts of the record just added, whatever numbers they took.
        const ENX_BaseObject* above = &table;
        for (const ENX_ObjectTable* level = table.GetRecordTable().PrevInChain(); record != 0 && level;
             level = level->PrevInChain()) {
            above = above->GetParent();
            added.parts[{above, level->GetCurrentRecord()}] = table.GetName();
        }
    });
    return failures;
}

/// The first line of `found` that differs from `expected`, with its number.
std::string FirstDifference(const std::string& found, const std::string& expected) {
    size_t start = 0;
    for (int line = 1;; ++line) {
        const size_t end = found.find('\n', start);
        const std::string_view text = std::string_view(found).substr(start, end - start);
        if (expected.compare(start, end - start + 1, found, start, end - start + 1) != 0) {
            const size_t other = expected.find('\n', start);
            return "line " + std::to_string(line) + " is " + std::string(text.substr(0, 200)) +
                   "\n  and not " + expected.substr(start, std::min<size_t>(other - start, 200)) + "\n";
        }
        if (end == std::string::npos)
            return "none\n";
        start = end + 1;
    }
}

/// Where the word at the front of `line` ends: at the first space outside brackets.
size_t WordEnd(std::string_view line) {
    size_t at = 0;
    while ((at = line.find_first_of(" [", at)) != std::string_view::npos && line[at] == '[') {
        do
            at = line.find_first_of("\\]", at + 1);
        while (at != std::string_view::npos && line[at] == '\\' && ++at < line.size());
        if (at == std::string_view::npos || at == line.size())
            return line.size();
        ++at;
    }
    return std::min(at, line.size());
}

/// The words of a line, a bracketed value with its brackets as one, and "error 31" as one.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    for (size_t start; (start = line.find_first_not_of(' ')) != std::string_view::npos;) {
        line.remove_prefix(start);
        const size_t end = WordEnd(line);
        const std::string_view word = line.substr(0, end);
        if (!words.empty() && words.back() == "error")
            words.back().append(" ").append(word);
        else
            words.emplace_back(word);
        line.remove_prefix(end);
    }
    return words;
}

/// A section of a description of `DescribeAndChange` taken apart: each table's lines, the records' by their
/// numbers, and the new record as "new".
struct Contents {
    struct Table {
        std::string header;
        std::vector<std::string> fields;  ///< Their names, in the order of the values of a record.
        std::map<std::string, std::string> records;
        std::string other;  ///< The lines of its indexes and of a failed walk.
    };
    std::vector<std::string> names;
    std::map<std::string, Table> tables;
    std::string other;  ///< DIAGNOSE's, the later change's failures, or the failure to open.
};

/// The label of a record's line, "  12: ..." or "  new: ...", or the empty text for another line.
std::string RecordLabel(std::string_view line) {
    const size_t colon = line.find(':');
    if (!line.starts_with("  ") || colon == std::string_view::npos || colon == 2)
        return {};
    const std::string_view label = line.substr(2, colon - 2);
    const bool number = std::all_of(label.begin(), label.end(), [](char c) { return std::isdigit(c) != 0; });
    return number || label == "new" ? std::string(label) : std::string();
}

/// The values of a record's line, one for each field; fewer for a record that could not be reached.
std::vector<std::string> RecordValues(std::string_view line) {
    std::vector<std::string> values = Words(line);
    values.erase(values.begin());
    return values;
}

Contents Parse(std::string_view text) {
    Contents contents;
    Contents::Table* table = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        const std::string label = RecordLabel(line);
        if (line.starts_with("table ")) {
            const size_t colon = line.find(':');
            const std::string name = line.substr(0, colon);
            contents.names.push_back(name);
            table = &contents.tables[name];
            table->header = line;
            const std::vector<std::string> words = Words(std::string_view(line).substr(colon + 1));
            for (size_t word = 0; word < words.size(); word += 2)
                table->fields.push_back(words[word]);
        } else if (table && !label.empty()) {
            table->records[label] = line;
        } else if (table && line.starts_with("  ")) {
            table->other += line + "\n";
        } else {
            table = nullptr;
            contents.other += line + "\n";
        }
    }
    return contents;
}

/// Section 0 of a description, what the reopen read, section 1, what the later change did after it, or
/// section 2, what a read-only open before them read.
std::string_view Section(std::string_view text, int section) {
    const size_t readOnly = text.find(kReadOnly);
    if (section == 2)
        return readOnly == std::string_view::npos ? std::string_view()
                                                  : text.substr(readOnly + kReadOnly.size());
    text = text.substr(0, readOnly);
    const size_t later = text.find(kLaterChange);
    if (later == std::string_view::npos)
        return section == 0 ? text : std::string_view();
    return section == 0 ? text.substr(0, later) : text.substr(later + kLaterChange.size());
}

/// Both sections of a description in one, each table's and each record's lines of the later change joined
/// to those of the reopen: a record is as before only when both sections say so.
Contents ParseJoined(std::string_view text) {
    Contents joined = Parse(Section(text, 0));
    const Contents second = Parse(Section(text, 1));
    for (const std::string& name : second.names)
        joined.names.push_back(name);
    for (const auto& [name, table] : second.tables) {
        Contents::Table& into = joined.tables[name];
        into.header += "\n" + table.header;
        for (const auto& [label, line] : table.records)
            into.records[label] += "\n" + line;
        into.other += table.other;
    }
    joined.other += second.other;
    return joined;
}

/// What of `found` is neither as it was before nor as it is after, record by record, or the empty text; a
/// table that changed its fields or flags is held against the state that has them, and its records against
/// each state that has its fields.
std::string FindRecordsNeitherBeforeNorAfter(const std::string& found, const std::string& before,
                                             const std::string& after) {
    const Contents have = ParseJoined(found);
    const Contents old = ParseJoined(before);
    const Contents now = ParseJoined(after);
    if (have.names != old.names && have.names != now.names)
        return "other tables: " + found.substr(0, 200);
    if (have.other != old.other && have.other != now.other)
        return have.other.substr(0, 2000);
    const Contents::Table none;
    const auto find = [&](const Contents& contents, const std::string& name) {
        const auto table = contents.tables.find(name);
        return table == contents.tables.end() ? &none : &table->second;
    };
    for (const auto& [name, table] : have.tables) {
        std::vector<const Contents::Table*> sources;
        for (const Contents::Table* const source : {find(old, name), find(now, name)}) {
            if (source->header == table.header && source->other == table.other)
                sources.push_back(source);
        }
        if (sources.empty())
            return table.header + "\n" + table.other.substr(0, 2000);
        // A flag that a step of the change set before the failure, as a search sets Indexed, leaves the
        // values of the records that the change did not reach as they were before.
        for (const Contents::Table* const source : {find(old, name), find(now, name)}) {
            if (source->fields == table.fields &&
                std::find(sources.begin(), sources.end(), source) == sources.end())
                sources.push_back(source);
        }
        const auto line = [](const Contents::Table& of, const std::string& record) {
            const auto found = of.records.find(record);
            return found == of.records.end() ? std::string() : found->second;
        };
        std::vector<std::string> records;
        for (const Contents::Table* const source : {&table, sources.front(), sources.back()}) {
            for (const auto& record : source->records)
                records.push_back(record.first);
        }
        for (const std::string& record : records) {
            if (std::none_of(sources.begin(), sources.end(), [&](const Contents::Table* source) {
                    return line(*source, record) == line(table, record);
                }))
                return name + ", record " + record +
                       (line(table, record).empty() ? " is gone" : " is " + line(table, record));
        }
    }
    return {};
}

/// What of `found` is neither as before nor as after, or the empty text.
std::string FindLoss(const std::string& found, const std::string& before, const std::string& after,
                     Holding holding) {
    if (holding == Holding::kByRecord)
        return FindRecordsNeitherBeforeNorAfter(found, before, after);
    if (found == before || found == after)
        return {};
    return "against before: " + FirstDifference(found, before) +
           "against after: " + FirstDifference(found, after);
}

/// `text` with DIAGNOSE's finding problems in the reopen taken for its finding none, or the empty text when
/// it finds none there.
std::string WithoutReportedProblems(const std::string& text) {
    constexpr std::string_view kProblems = "DIAGNOSE: Problems found\n";
    const size_t later = text.find(kLaterChange);
    const size_t problems = text.rfind(kProblems, later);
    if (later == std::string::npos || problems == std::string::npos)
        return {};
    return text.substr(0, problems) + "DIAGNOSE: All right\n" + text.substr(later);
}

/// Each value that a description reads, by where it reads it: its section, and "table p, record 3: x". The
/// reopen's come first, as the later change may only pass on what the reopen read wrongly.
struct Readings {
    struct Reading {
        std::string value;
        std::string table;
        std::string field;
    };
    std::map<std::pair<int, std::string>, Reading> values;
    /// The values that each column reads in some record, by section, table and field.
    std::set<std::tuple<int, std::string, std::string, std::string>> columnValues;
    /// The method fields, by table and field.
    std::set<std::pair<std::string, std::string>> methods;
};

Readings ReadingsOf(const std::string& text) {
    Readings readings;
    for (const int section : {0, 1, 2}) {
        for (const auto& [name, table] : Parse(Section(text, section)).tables) {
            const std::vector<std::string> header = Words(table.header.substr(table.header.find(':') + 1));
            for (size_t word = 0; word + 1 < header.size(); word += 2) {
                if (header[word + 1].find("Method[") != std::string::npos)
                    readings.methods.emplace(name, header[word]);
            }
            for (const auto& [record, line] : table.records) {
                const std::vector<std::string> values = RecordValues(line);
                for (size_t i = 0; i < values.size() && values.size() == table.fields.size(); ++i) {
                    readings.values[{section, name + ", record " + record + ": " + table.fields[i]}] = {
                        values[i], name, table.fields[i]};
                    readings.columnValues.emplace(section, name, table.fields[i], values[i]);
                }
            }
        }
    }
    return readings;
}

/// The first value of `found` that reads without an error and is neither what it was in one of `states`
/// (before, after, and the others that the walk allows), or the empty text. A value that no state has a
/// reading for, as a column that the change added reads in a record that it deleted where the deletion is
/// lost, is held against what the column reads in the other records, or not at all in a method field. With
/// `whole`, a record must besides read as one state has it, field by field where that state has the field,
/// or column by column as one of the two states of a pair has it: each column has files of its own, so an
/// update can reach the disk in some of a record's columns and not in the others. A pair is of two states
/// that differ by the operation alone, never by the statements before it, so that the values of a deleted
/// record and of the one that took its number are still a record that no state holds.
std::string FindWrongValue(const Readings& found, const std::vector<Readings>& states, bool whole,
                           const std::vector<std::pair<size_t, size_t>>& pairs) {
    const auto sectionText = [](int section) {
        return section == 0 ? "" : section == 1 ? "after the later change, " : "in a read-only open, ";
    };
    // Each record's values, by section and "table p, record 3", with the field and its place.
    std::map<std::pair<int, std::string>, std::vector<std::pair<std::string, const Readings::Reading*>>>
        records;
    for (const auto& [where, reading] : found.values) {
        const std::string& value = reading.value;
        const auto held = [&](const Readings& readings) {
            const auto known = readings.values.find(where);
            return known != readings.values.end() && known->second.value == value;
        };
        const auto unknown = [&](const Readings& readings) { return !readings.values.contains(where); };
        const auto filled = [&](const Readings& readings) {
            return readings.methods.contains({reading.table, reading.field}) ||
                   readings.columnValues.contains({where.first, reading.table, reading.field, value});
        };
        records[{where.first, where.second.substr(0, where.second.rfind(": "))}].emplace_back(where.second,
                                                                                              &reading);
        if (value.starts_with("error") || std::any_of(states.begin(), states.end(), held))
            continue;
        if (std::all_of(states.begin(), states.end(), unknown) &&
            std::any_of(states.begin(), states.end(), filled))
            continue;
        return sectionText(where.first) + where.second + " reads " + value.substr(0, 200) + " with error 0\n";
    }
    if (!whole)
        return {};
    for (const auto& [record, values] : records) {
        // Whether `state` has the record: a state without it says nothing of it.
        const auto has = [&](const Readings& state) {
            return std::any_of(values.begin(), values.end(), [&](const auto& value) {
                return state.values.contains({record.first, value.first});
            });
        };
        // The first value that none of `sources` holds, field by field where it has the field, or the
        // empty text; and how many of the values one of them holds.
        const auto differs = [&](std::initializer_list<const Readings*> sources) {
            std::pair<std::string, size_t> result;
            for (const auto& [where, reading] : values) {
                const bool matched =
                    reading->value.starts_with("error") ||
                    std::any_of(sources.begin(), sources.end(), [&](const Readings* source) {
                        const auto known = source->values.find({record.first, where});
                        return known == source->values.end() || known->second.value == reading->value;
                    });
                if (matched)
                    ++result.second;
                else if (result.first.empty())
                    result.first = where + " reads " + reading->value.substr(0, 200);
            }
            return result;
        };
        // The first value that differs from the state which holds the most of the record, or none.
        std::string first;
        size_t best = 0;
        bool anywhere = false;
        bool sound = false;
        for (const Readings& state : states) {
            if (!has(state))
                continue;
            anywhere = true;
            const auto [differing, matched] = differs({&state});
            sound = sound || differing.empty();
            if (matched >= best) {
                best = matched;
                first = differing;
            }
        }
        for (const auto& [without, with] : pairs) {
            if (has(states[without]) && has(states[with]))
                sound = sound || differs({&states[without], &states[with]}).first.empty();
        }
        if (anywhere && !sound)
            return sectionText(record.first) + first + " with error 0, in a record that no one state holds\n";
    }
    return {};
}

/// The first line of `found` in which a reader answered what the stored values do not say, an index's
/// misses or a judge's, that neither the state before nor the one after has, or the empty text.
std::string FindMisjudged(const std::string& found, const std::string& before, const std::string& after) {
    const auto has = [](const std::string& text, std::string_view line) {
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            if ((at == 0 || text[at - 1] == '\n') && text.compare(at + line.size(), 1, "\n") == 0)
                return true;
        }
        return false;
    };
    size_t start = 0;
    while (start < found.size()) {
        const size_t end = std::min(found.find('\n', start), found.size());
        const std::string_view line = std::string_view(found).substr(start, end - start);
        start = end + 1;
        // An index that refuses a search with a code answers nothing wrongly; one that misses a record or
        // gives one that is gone does.
        const bool searched =
            line.starts_with("  index of ") &&
            (line.find(" missed") != std::string_view::npos || line.find(" gone") != std::string_view::npos);
        if ((line.starts_with(kJudge) || searched) && !has(before, line) && !has(after, line))
            return std::string(line.substr(0, 300)) + "\n";
    }
    return {};
}

/// Whether DIAGNOSE, in the reopen, found everything all right.
bool DiagnosedAllRight(const std::string& found) {
    return Section(found, 0).find("\nDIAGNOSE: All right") != std::string_view::npos;
}

/// The bytes of each file in `folder`, by name.
std::map<std::string, std::string> FolderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void CopyFolder(const std::string& from, const std::string& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(from, to);
}

/// Makes the n-th write from now on fail as `failure` says.
void FailWrite(uint64_t n, WriteFailure failure) {
    switch (failure) {
        case WriteFailure::kOnce: return platform::FailNthWrite(n);
        case WriteFailure::kUntilClose: return platform::FailNthWrite(n, true);
        case WriteFailure::kThreeInARow: return platform::FailWritesInARow(n, 3);
        case WriteFailure::kFourInARow: return platform::FailWritesInARow(n, 4);
        case WriteFailure::kOnceThenKilled: return platform::FailNthWrite(n);
        case WriteFailure::kKilledTwice: return platform::FailNthWrite(n, true);
    }
}

/// One line for each walk, which a run of the suite can be searched for: "walk <test> [<label>], <failure>:
/// ...".
void PrintCounts(const WalkResult& result, WriteFailure failure, std::string_view label) {
    const testing::TestInfo* const test = testing::UnitTest::GetInstance()->current_test_info();
    std::string operation = test ? std::string(test->test_suite_name()) + "." + test->name() : "";
    if (!label.empty())
        operation += " [" + std::string(label) + "]";
    std::printf("walk %s, %s: %llu positions, %zu losses, %zu unopenable, %zu wrong with error 0",
                operation.c_str(), FailureName(failure), static_cast<unsigned long long>(result.positions),
                result.losses.size(), result.unopenable.size(), result.wrongValues.size());
    std::printf(", %zu diagnosed only, %zu undiagnosed, %zu misjudged\n", result.diagnosedOnly.size(),
                result.undiagnosed.size(), result.misjudged.size());
    std::fflush(stdout);
}

}  // namespace

const char* FailureName(WriteFailure failure) {
    switch (failure) {
        case WriteFailure::kOnce: return "once";
        case WriteFailure::kUntilClose: return "until Close";
        case WriteFailure::kThreeInARow: return "three in a row";
        case WriteFailure::kFourInARow: return "four in a row";
        case WriteFailure::kOnceThenKilled: return "once, then killed";
        case WriteFailure::kKilledTwice: return "killed twice";
    }
    return "";
}

void BuildPointedTable(QNK_DataBase& database, std::string_view idFlag) {
    database.SqlExecute("CREATE TABLE p (id Long " + std::string(idFlag) + ", n Long)");
    database.SqlExecute("CREATE TABLE d (up ObjectPtr REFERENCES p ON DELETE SET NULL, k Long)");
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        database.SqlExecute("INSERT INTO p VALUES (" + n + ", " + n + ")");
        if (i % 2 == 1)
            database.SqlExecute("INSERT INTO d (up, k) VALUES (" + n + ", " + n + ")");
    }
}

std::string LongValue(std::string_view name, size_t length) {
    std::string value;
    for (int part = 0; value.size() < length; ++part)
        value += std::string(name) + std::to_string(part) + " ";
    return value.substr(0, length);
}

std::string DescribeContents(ENX_DataBase& database) {
    return DescribeDatabase(database, {});
}

std::string DescribeAndChange(ENX_DataBase& database) {
    std::string text = DescribeContents(database) + std::string(kLaterChange);
    AddedRecords added;
    for (ENX_BaseObject* const table : database.GetUserTables())
        text += ChangeLater(*table, added);
    return text + DescribeDatabase(database, added);
}

WalkResult WalkWrites(const std::string& templateDir, const std::string& name, const WalkSteps& steps,
                      WriteFailure failure, Holding holding, std::string_view label) {
    const TempDir work;
    const std::string copy = work.Path("copy");
    const std::string path = copy + "/" + name;

    CopyFolder(templateDir, copy);
    const std::string before = steps.inspect(path);

    WalkResult result;
    CopyFolder(templateDir, copy);
    steps.begin(path);
    const platform::FileCounts start = platform::GetFileCounts();
    EXPECT_EQ(ErrorOf(steps.operation), ErrorCode::kNoError) << "with no failure";
    EXPECT_EQ(ErrorOf(steps.end), ErrorCode::kNoError) << "with no failure";
    const platform::FileCounts stop = platform::GetFileCounts();
    result.writes = (stop.writes - start.writes) + (stop.syncs - start.syncs);
    const std::string after = steps.inspect(path);
    std::vector<Readings> states = {ReadingsOf(before), ReadingsOf(after)};
    for (const std::function<void()>& part : steps.parts) {
        CopyFolder(templateDir, copy);
        steps.begin(path);
        EXPECT_EQ(ErrorOf(part), ErrorCode::kNoError) << "a part with no failure";
        EXPECT_EQ(ErrorOf(steps.end), ErrorCode::kNoError) << "a part with no failure";
        states.push_back(ReadingsOf(steps.inspect(path)));
    }

    // The states that differ by the operation alone: before and the operation alone, the earlier statements
    // alone and after.
    std::vector<std::pair<size_t, size_t>> pairs;
    if (steps.parts.size() == 2)
        pairs = {{0, 3}, {2, 1}};

    // What the inspection found in each state of the files that a failure left: two failures that leave the
    // same bytes are read alike, so the second costs no inspection.
    std::map<std::pair<size_t, size_t>, std::pair<std::string, ErrorCode>> inspected;
    const auto judge = [&](uint64_t n, const std::string& where) {
        ++result.positions;
        std::string files;
        for (const auto& [name, bytes] : FolderBytes(copy))
            files += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
        const std::pair<size_t, size_t> state = {std::hash<std::string>()(files), files.size()};
        auto known = inspected.find(state);
        if (known == inspected.end()) {
            std::string text;
            const ErrorCode opened = ErrorOf([&] { text = steps.inspect(path); });
            if (opened != ErrorCode::kNoError)
                text = "open: " + CodeText(opened) + "\n";
            known = inspected.emplace(state, std::make_pair(std::move(text), opened)).first;
        }
        const std::string& found = known->second.first;
        const ErrorCode code = known->second.second;
        if (const std::string misjudged = FindMisjudged(found, before, after); !misjudged.empty()) {
            if (result.misjudged.empty())
                result.firstMisjudged = where + ", " + misjudged;
            result.misjudged.push_back(n);
        }
        if (found == after)
            result.kept.push_back(n);
        const std::string lost = FindLoss(found, before, after, holding);
        if (lost.empty())
            return;
        if (result.losses.empty())
            result.firstLoss = where + ", " + lost.substr(0, 3000) + "\n";
        result.losses.push_back(n);
        result.left.push_back(lost);
        if (code != ErrorCode::kNoError) {
            if (result.unopenable.empty())
                result.firstUnopenable = where + ", " + found;
            result.unopenable.push_back(n);
        }
        if (found.find("\n  index of ") != std::string::npos)
            result.indexMisses.push_back(n);
        if (found.find("adding a record to ") != std::string::npos)
            result.refusedAdds.push_back(n);
        if (const std::string sound = WithoutReportedProblems(found);
            !sound.empty() && FindLoss(sound, before, after, holding).empty())
            result.diagnosedOnly.push_back(n);
        else if (code == ErrorCode::kNoError && DiagnosedAllRight(found))
            result.undiagnosed.push_back(n);
        const std::string wrong = FindWrongValue(ReadingsOf(found), states, !steps.parts.empty(), pairs);
        if (wrong.empty())
            return;
        if (result.wrongValues.empty())
            result.firstWrongValue = where + ", " + wrong;
        result.wrongValues.push_back(n);
    };
    // Runs the operation on a new copy of the template, its writes failing as `arm` makes them, and gives
    // the count of writes that it asked for.
    const auto run = [&](const std::function<void()>& arm) {
        CopyFolder(templateDir, copy);
        steps.begin(path);
        const platform::FileCounts from = platform::GetFileCounts();
        arm();
        ErrorOf(steps.operation);
        ErrorOf(steps.end);
        platform::FailNthWrite(0);
        const platform::FileCounts to = platform::GetFileCounts();
        return (to.writes - from.writes) + (to.syncs - from.syncs);
    };
    const std::string killed = work.Path("killed");
    // The first failure of a pair is spread over the operation's writes at so many positions, each followed
    // by a kill at every later write: the cost of a pair's walk grows with the writes, not with their square.
    const uint64_t first = failure == WriteFailure::kOnceThenKilled ? kFirstFailures
                           : failure == WriteFailure::kKilledTwice  ? kFirstKills
                                                                    : result.writes;
    const uint64_t stride = std::max<uint64_t>(1, (result.writes + first - 1) / std::max<uint64_t>(first, 1));
    for (uint64_t n = 1; n <= result.writes; n += stride) {
        const std::string where = "at write " + std::to_string(n);
        if (failure == WriteFailure::kOnceThenKilled) {
            const uint64_t session = run([&] { platform::FailNthWrite(n); });
            for (uint64_t m = n + 1; m <= session; ++m) {
                run([&] { platform::FailNthWriteThenFrom(n, m); });
                judge(n, where + ", killed at " + std::to_string(m));
            }
            continue;
        }
        run([&] { FailWrite(n, failure); });
        if (failure != WriteFailure::kKilledTwice) {
            judge(n, where);
            continue;
        }
        // The open after the crash writes only to settle what the crash left: crash it at each of those, or
        // at as many spread over them where the open finishes a change that rewrites much.
        CopyFolder(copy, killed);
        const platform::FileCounts from = platform::GetFileCounts();
        ErrorOf([&] { steps.settle(path); });
        const platform::FileCounts to = platform::GetFileCounts();
        const uint64_t settling = (to.writes - from.writes) + (to.syncs - from.syncs);
        const uint64_t settleStride = std::max<uint64_t>(1, (settling + kFirstKills - 1) / kFirstKills);
        for (uint64_t k = 1; k <= settling; k += settleStride) {
            CopyFolder(killed, copy);
            platform::FailNthWrite(k, true);
            ErrorOf([&] { steps.settle(path); });
            platform::FailNthWrite(0);
            judge(n, where + ", then at write " + std::to_string(k) + " of the open after it");
        }
    }
    PrintCounts(result, failure, label);
    return result;
}

std::string Describe(const WalkResult& result) {
    const auto positions = [](const std::vector<uint64_t>& of) {
        std::string text;
        for (size_t i = 0; i < of.size() && i < 20; ++i)
            text += " " + std::to_string(of[i]);
        return text;
    };
    std::string text = std::to_string(result.losses.size()) + " of " + std::to_string(result.positions) +
                       " positions lose data:" + positions(result.losses);
    if (!result.unopenable.empty())
        text += "; the database no longer opens after " + std::to_string(result.unopenable.size());
    if (!result.wrongValues.empty())
        text += "; a value reads wrongly with error 0 after " + std::to_string(result.wrongValues.size()) +
                ":" + positions(result.wrongValues);
    if (!result.misjudged.empty())
        text += "; a reader answers wrongly after " + std::to_string(result.misjudged.size()) + ":" +
                positions(result.misjudged);
    return text + "\n" + result.firstLoss + result.firstWrongValue + result.firstMisjudged;
}

WriteWalkTest::WriteWalkTest() {
    KRT_InitCaches(1);
    QNK_StartUp();
}

WriteWalkTest::~WriteWalkTest() {
    platform::FailNthWrite(0);
    QNK_ShutDown();
    KRT_FreeCaches();
}

void WriteWalkTest::Build(const std::function<void(QNK_DataBase&)>& fill) {
    QNK_DataBase& database = QNK_NewDataBase();
    database.Create(templateDir.Path("test"), 1024, 4);
    fill(database);
    database.Close();
    QNK_DeleteDataBase(database);
}

namespace {

using Opening = std::function<void(QNK_DataBase&, const std::string&)>;

void SetWritable(const std::string& folder, bool writable) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::filesystem::permissions(
            entry, writable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }
}

/// What a read-only open of the database at `path` reads, after `kReadOnly`, and a judge's line where it
/// fails to open, or changes the database's files. (What it needs to write, as an index that it builds
/// again, goes to a temporary volume of its own, outside them.)
std::string ReadOnly(const std::string& path, const Opening& open) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::map<std::string, std::string> bytes = FolderBytes(folder);
    SetWritable(folder, false);
    std::string text;
    QNK_DataBase& reader = QNK_NewDataBase();
    const ErrorCode code = ErrorOf([&] {
        open(reader, path);
        if (!reader.IsReadOnly())
            text += std::string(kJudge) + "files without the right to write open writable\n";
        text += DescribeContents(reader.GetStored());
        reader.Close();
    });
    QNK_DeleteDataBase(reader);
    SetWritable(folder, true);
    std::string judged;
    if (code != ErrorCode::kNoError)
        judged += std::string(kJudge) + "a read-only open gives " + CodeText(code) + "\n";
    if (FolderBytes(folder) != bytes)
        judged += std::string(kJudge) + "a read-only session changes the database's files\n";
    return judged + std::string(kReadOnly) + text;
}

/// A value as a statement's literal.
std::string Quoted(std::string_view value) {
    std::string text = "'";
    for (const char c : value)
        text += c == '\'' ? std::string("\\'") : std::string(1, c);
    return text + "'";
}

/// The judges of `WriteWalkTest::isJudged` that a writable session makes after the later change: a line for
/// each reader that answers what the stored values do not say.
std::string JudgeReaders(QNK_DataBase& database) {
    std::string judged;
    const auto fault = [&](const std::string& what) { judged += std::string(kJudge) + what + "\n"; };
    std::vector<std::string> names;
    for (const auto& table : database.GetBaseObjects())
        names.push_back(table->GetName());
    for (const std::string& name : names) {
        QNK_BaseObject* const table = database.FindBaseObject(name);
        if (!table)
            continue;
        std::set<RecID> scanned;
        const ErrorCode scan = ErrorOf([&] {
            if (const std::optional<KRT_BitSet> all = table->SelectAll())
                all->ForEach([&](RecID record) { scanned.insert(record); });
        });
        if (scan != ErrorCode::kNoError)
            fault("a scan of " + name + " gives " + CodeText(scan));
        std::vector<std::pair<std::string, std::string>> unique;  // Column, a value that a record holds.
        for (uint16_t i = 1; i <= table->GetFieldCount(); ++i) {
            QNK_Field* const field = table->GetField(i);
            if (!field || !(field->HasFlag(FieldFlag::kIndexed) || field->HasFlag(FieldFlag::kUnique)))
                continue;
            const std::string column = field->GetName();
            std::set<RecID> ordered;
            const ErrorCode code = ErrorOf([&] {
                const std::unique_ptr<QNK_Cursor> cursor =
                    database.SqlSelect("SELECT RecID FROM " + name + " ORDER BY " + column);
                Require(cursor != nullptr, ErrorCode::kSyntax);
                for (bool more = cursor->FirstRecord(); more; more = cursor->NextRecord())
                    ordered.insert(static_cast<RecID>(std::stoul(cursor->GetField(1)->GetString())));
            });
            if (code != ErrorCode::kNoError)
                fault("ORDER BY " + name + "." + column + " gives " + CodeText(code));
            else if (ordered != scanned)
                fault("ORDER BY " + name + "." + column + " gives " + std::to_string(ordered.size()) +
                      " rows of " + std::to_string(scanned.size()));
            if (field->HasFlag(FieldFlag::kUnique) && !field->GetMethod() && !scanned.empty()) {
                ErrorOf([&] {
                    if (table->GoToRecID(*scanned.begin()) && !field->IsNull())
                        unique.emplace_back(column, field->GetString());
                });
            }
        }
        for (const auto& [column, value] : unique) {
            int32_t count = 0;
            const ErrorCode code = ErrorOf([&] {
                count = database.SqlExecute("INSERT INTO " + name + " (" + column + ") VALUES (" +
                                            Quoted(value) + ")");
            });
            if (code == ErrorCode::kNoError)
                fault("INSERT of " + name + "." + column + " = " + Bracketed(value) + " gives " +
                      std::to_string(count) + ", a UNIQUE key held twice");
        }
        const std::string statements[] = {
            "INSERT INTO " + name + " (later0) VALUES ('judged')",
            "UPDATE " + name + " SET later1 = 'judged too' WHERE later0 = 'judged'",
            "DELETE FROM " + name + " WHERE later0 = 'judged'",
        };
        for (const std::string& statement : statements) {
            int32_t count = 0;
            const ErrorCode code = ErrorOf([&] { count = database.SqlExecute(statement); });
            if (code != ErrorCode::kNoError || count != 1)
                fault(statement + " gives " +
                      (code != ErrorCode::kNoError ? CodeText(code) : std::to_string(count)));
        }
    }
    return judged;
}

/// Opens the database at `path` as `open` says, and gives `DescribeAndChange` of it; `again`, then
/// `DescribeContents` of it in a session of its own; `judged`, what `WriteWalkTest::isJudged` adds.
std::string Inspect(const std::string& path, const Opening& open, bool again, bool judged) {
    const std::string readOnly = judged ? ReadOnly(path, open) : std::string();
    std::string text;
    for (int session = 0; session < (again ? 2 : 1); ++session) {
        QNK_DataBase& reader = QNK_NewDataBase();
        const ErrorCode code = ErrorOf([&] {
            open(reader, path);
            text +=
                session == 0 ? DescribeAndChange(reader.GetStored()) : DescribeContents(reader.GetStored());
            if (session == 0 && judged)
                text += JudgeReaders(reader);
            reader.Close();
        });
        QNK_DeleteDataBase(reader);
        Require(code == ErrorCode::kNoError, code);
    }
    return text + readOnly;
}

}  // namespace

void OpenInto(QNK_DataBase*& database, const std::string& path) {
    database = &QNK_NewDataBase();
    database->Open(path);
}

void CloseAndDelete(QNK_DataBase*& database) {
    if (!database)
        return;
    QNK_DataBase& closing = *std::exchange(database, nullptr);
    const ErrorCode code = ErrorOf([&] { closing.Close(); });
    QNK_DeleteDataBase(closing);
    Require(code == ErrorCode::kNoError, code);
}

WalkResult WriteWalkTest::WalkSettlingOpen(const std::string& folder, WriteFailure failure,
                                           std::string_view label) {
    QNK_DataBase* database = nullptr;
    std::string at;
    const WalkSteps steps = {
        .begin = [&](const std::string& path) { at = path; },
        .operation =
            [&] {
                database = &QNK_NewDataBase();
                database->Open(at);
            },
        .end = [&] { CloseAndDelete(database); },
        .inspect =
            [&](const std::string& path) {
                return Inspect(
                    path, [](QNK_DataBase& reader, const std::string& to) { reader.Open(to); }, true,
                    isJudged);
            },
    };
    return WalkWrites(folder, "test", steps, failure, Holding::kWhole, label);
}

WalkResult WriteWalkTest::Walk(const std::function<void(QNK_DataBase&)>& operation, WriteFailure failure,
                               Holding holding, std::string_view label) {
    return WalkWithParts(operation, {}, failure, holding, label);
}

WalkResult WriteWalkTest::WalkSession(const std::function<void(QNK_DataBase&)>& earlier,
                                      const std::function<void(QNK_DataBase&)>& operation,
                                      WriteFailure failure, std::string_view label) {
    return WalkWithParts(
        [&](QNK_DataBase& database) {
            earlier(database);
            operation(database);
        },
        {earlier, operation}, failure, Holding::kByRecord, label);
}

WalkResult WriteWalkTest::WalkWithParts(const std::function<void(QNK_DataBase&)>& operation,
                                        const std::vector<std::function<void(QNK_DataBase&)>>& parts,
                                        WriteFailure failure, Holding holding, std::string_view label) {
    QNK_DataBase* database = nullptr;
    WalkSteps steps = {
        .begin =
            [&](const std::string& path) {
                database = &QNK_NewDataBase();
                if (openToChange)
                    openToChange(*database, path);
                else
                    database->Open(path);
            },
        .operation = [&] { operation(*database); },
        .end = [&] { CloseAndDelete(database); },
        .inspect =
            [&](const std::string& path) {
                if (inspectBeside)
                    inspectBeside(std::filesystem::path(path).parent_path().string());
                const auto openPlain = [](QNK_DataBase& reader, const std::string& at) { reader.Open(at); };
                if (!openWithKeys)
                    return Inspect(path, openPlain, isReopenedAgain, isJudged);
                // The later change of a reading without the keys must not reach the reading with them.
                const TempDir scratch;
                const std::filesystem::path file(path);
                CopyFolder(file.parent_path().string(), scratch.Path("db"));
                std::string text;
                const ErrorCode code = ErrorOf([&] {
                    text = Inspect(scratch.Path("db/") + file.filename().string(), openPlain, isReopenedAgain,
                                   isJudged);
                });
                // A structure under a key, or a database whose key its open checks, does not open without it.
                if (code != ErrorCode::kNoError && code != ErrorCode::kWrongStructureEncryptionKey &&
                    code != ErrorCode::kWrongEncryptionKey)
                    Require(false, code);
                if (code == ErrorCode::kNoError &&
                    text.find(CodeText(ErrorCode::kWrongEncryptionKey)) == std::string::npos)
                    return text;
                // Where the keys are refused, the change did not take effect, and the database is as the
                // reading without them shows it.
                std::string keyed;
                const ErrorCode keyedCode =
                    ErrorOf([&] { keyed = Inspect(path, openWithKeys, isReopenedAgain, isJudged); });
                if (code == ErrorCode::kNoError && (keyedCode == ErrorCode::kWrongStructureEncryptionKey ||
                                                    keyedCode == ErrorCode::kWrongEncryptionKey))
                    return text;
                Require(keyedCode == ErrorCode::kNoError, keyedCode);
                return keyed;
            },
        .settle =
            [&](const std::string& path) {
                QNK_DataBase& reader = QNK_NewDataBase();
                const ErrorCode code = ErrorOf([&] {
                    if (openWithKeys)
                        openWithKeys(reader, path);
                    else
                        reader.Open(path);
                    reader.Close();
                });
                QNK_DeleteDataBase(reader);
                Require(code == ErrorCode::kNoError, code);
            },
    };
    for (const std::function<void(QNK_DataBase&)>& part : parts)
        steps.parts.emplace_back([&database, &part] { part(*database); });
    return WalkWrites(templateDir.Path(), "test", steps, failure, holding, label);
}

void WriteWalkTest::FillParentsAndChildren(QNK_DataBase& database, int records) {
    database.SqlExecute(
        "CREATE TABLE p (id Long INDEXED, s String(20) INDEXED, v VarChar(200) INDEXED, x Text(256), b BLOB, "
        "n Long)");
    database.SqlExecute(
        "CREATE TABLE c (up ObjectPtr REFERENCES p ON DELETE CASCADE, w Long INDEXED, name VarChar(40))");
    for (int i = 1; i <= records; ++i) {
        const std::string n = std::to_string(i);
        // A few records have chained values of several blocks.
        const bool chained = i % kLongRecords == 5;
        const std::string x = chained ? LongValue("x" + n, kLongValue) : "x" + n + std::string(i % 250, 'x');
        const std::string b = chained ? LongValue("b" + n, kLongValue) : "b" + n + std::string(i * 7, 'b');
        database.SqlExecute("INSERT INTO p VALUES (" + n + ", 's" + n + "', 'v" + n +
                            std::string(i % 150, 'v') + "', '" + x + "', '" + b + "', " + n + ")");
        database.SqlExecute("INSERT INTO c VALUES (" + n + ", " + std::to_string(i * 2) + ", 'child " + n +
                            "')");
    }
}

}  // namespace quenlo
