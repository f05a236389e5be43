/*
 * Writes a database as SQL text, table by table: first the CREATE TABLE, then an INSERT for each
 * record found. Text gathers in the buffer of the base class, and FlushBuffer passes it on between
 * steps. Reads of records and values run through Attempt, so one that fails costs little of the
 * dump, while flushes stay outside it. DumpDatabase ends with Finish, which reports the first
 * failure; DumpTable alone does not.
 */
#include "objects/dump/sql_writer.h"

#include "core/text/language.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "fields/base/type_names.h"
#include "objects/database/database.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

constexpr std::string_view kNull = "NULL";

struct FlagWord {
    FieldFlags flag;
    std::string_view word;
};

// The words follow NOT NULL in this order, so a field with both flags set ends in UNIQUE INDEXED.
constexpr FlagWord kFlagWords[] = {
    {FieldFlag::kUnique, " UNIQUE"},
    {FieldFlag::kIndexed, " INDEXED"},
    {FieldFlag::kByWords, " WORDS"},
    {FieldFlag::kCompressed, " COMPRESSED"},
};

// Each word brings its own leading blank, since DumpField writes ON DELETE without one after it.
std::string_view ControlWords(DeletionControl control) {
    switch (control) {
        case DeletionControl::kSetNull: return " SET NULL";
        case DeletionControl::kCascade: return " CASCADE";
        case DeletionControl::kRestrict: return " RESTRICT";
    }
    return {};
}

// Built once per table and repeated for each record. The separator is empty for the first field
// and a comma after it, so fields A and B of table T give: INSERT INTO T (A, B) VALUES (
std::string InsertPrefix(const ENX_BaseObject& table) {
    std::string prefix = "INSERT INTO " + table.GetName() + " (";
    std::string_view separator;
    for (const KRT_BaseField* const field : table.GetFields())
        prefix.append(std::exchange(separator, ", ")).append(field->GetName());
    return prefix + ") VALUES (";
}

class ENX_DumpSQL final : public ENX_Dump {
public:
    explicit ENX_DumpSQL(std::string_view path) : ENX_Dump(path) {}

    void DumpDatabase(ENX_DataBase& database) override;
    void DumpTable(const ENX_BaseObject& table) override;

private:
    void WriteBanner();
    void WriteComment(std::string_view title);
    void DumpField(const KRT_BaseField& field);
    void AppendLanguage(const KRT_BaseField& field);
    void DumpTableData(ENX_BaseObject& table);
    void AppendValues(ENX_BaseObject& table, RecID record);
    void AppendValue(KRT_BaseField& field);
};

void ENX_DumpSQL::DumpDatabase(ENX_DataBase& database) {
    WriteBanner();
    for (ENX_BaseObject* const table : database.GetUserTables()) {
        DumpTable(*table);
        DumpTableData(*table);
    }
    Finish();
}

void ENX_DumpSQL::WriteBanner() {
    constexpr size_t kRuleLength = 50;
    Append("# Quenlo dump \n#", std::string(kRuleLength, '-'), "\n\n");
}

void ENX_DumpSQL::WriteComment(std::string_view title) {
    Append("#\n# ", title, "\n#\n\n");
}

void ENX_DumpSQL::DumpTable(const ENX_BaseObject& table) {
    WriteComment("Table structure for '" + table.GetName() + "'");
    Append("CREATE TABLE ", table.GetName(), " (");
    std::string_view separator = "\n";
    for (const KRT_BaseField* const field : table.GetFields()) {
        Append(std::exchange(separator, ",\n"));
        DumpField(*field);
    }
    Append("\n);\n\n");
    FlushBuffer();
}

void ENX_DumpSQL::DumpField(const KRT_BaseField& field) {
    const FieldType type = field.GetType();
    Append('\t', field.GetName(), ' ', KRT_TypeCodeToName(type));
    if (HasMaxLength(type) || IsBlobType(type)) {
        const TypeSettings& settings = field.GetSettings();
        // A blob shows its segment size here and other sized types their maximum length. A
        // character type adds its language inside the same brackets, as in (40,'Name').
        Append('(', IntegerText(IsBlobType(type) ? settings.segmentSize : settings.maxLength));
        AppendLanguage(field);
        Append(')');
    } else if (const auto* const pointer = dynamic_cast<const F_ObjectPTR*>(&field)) {
        Append(" REFERENCES ", pointer->GetTargetName(), " ON DELETE",
               ControlWords(pointer->GetDeletionControl()));
    }

    if (field.IsMethod())
        Append(" METHOD(", field.GetMethodText().value_or(""), ')');
    if (!field.HasFlag(FieldFlag::kNullable))
        Append(" NOT NULL");
    for (const FlagWord& entry : kFlagWords) {
        if (field.HasFlag(entry.flag))
            Append(entry.word);
    }
}

void ENX_DumpSQL::AppendLanguage(const KRT_BaseField& field) {
    if (HoldsCharacters(field.GetType()))
        Append(",'", field.GetSettings().language->GetName(), '\'');
}

void ENX_DumpSQL::DumpTableData(ENX_BaseObject& table) {
    WriteComment("Dumping data for table '" + table.GetName() + "'");
    const std::string prefix = InsertPrefix(table);
    FindRecords(table).ForEach([&](RecID record) {
        Append(prefix);
        AppendValues(table, record);
        Append(");\n");
        FlushBuffer();
    });
    Append('\n');
}

void ENX_DumpSQL::AppendValues(ENX_BaseObject& table, RecID record) {
    // A failure here does not skip the record: isLoaded is then false, and each field is read
    // separately below.
    const bool isLoaded = Attempt([&] { table.GoTo(record); });
    // Positions count from 1, and the null pointer after the last field ends the loop.
    for (uint32_t position = 1; KRT_BaseField* const field = table.GetField(position); ++position) {
        if (position > 1)
            Append(", ");
        // A value may fail after a part of it was appended, so its start is kept. If the buffer
        // held 120 characters and 7 were added before the failure, everything from 120 on is
        // replaced by NULL, which leaves 124.
        const size_t start = GetBuffer().size();
        const bool isWritten = Attempt([&] {
            if (isLoaded)
                return AppendValue(*field);
            // One value that cannot be read need not cost the record its others.
            const std::unique_ptr<KRT_BaseField> copy = field->MakeCopy();
            // The copy is read instead of the table's own field, and the record number is first
            // mapped for the table that the field belongs to.
            copy->ReadRecord(table.MapRecordUpChain(record, *field));
            AppendValue(*copy);
        });
        if (!isWritten)
            GetBuffer().replace(start, std::string::npos, kNull);
        // Flushing may empty the buffer, so this has to come after the replacement above, which
        // relies on start.
        FlushBuffer();
    }
}

void ENX_DumpSQL::AppendValue(KRT_BaseField& field) {
    field.RequireUnlocked();
    // Asking for the text computes a method field, so only then is it known to be NULL.
    const std::optional<std::string> text = field.GetValueAsString();
    if (field.IsNull())
        Append(kNull);
    else if (text && HoldsCharacters(field.GetType()))
        AppendQuoted(GetBuffer(), *text, '\'');
    else if (text)
        Append(*text);
}

}  // namespace

std::unique_ptr<ENX_Dump> ENX_MakeSQLDumpWriter(std::string_view path) {
    return std::make_unique<ENX_DumpSQL>(path);
}

}  // namespace quenlo
