/*
 * Writes a whole database, or the description of one table, as an XML document into the buffer of
 * the base class ENX_Dump. The methods nest as the elements do: one for an element that holds
 * others opens a scope object, writes the children, and leaves the end tag to the scope's
 * destructor. The scopes share the depth that indents the lines, so they must close in the reverse
 * order of their opening. Record data is read through the table's own fields, which move from
 * record to record, and a failed read there does not end the dump.
 */
#include "objects/dump/xml_writer.h"

#include <algorithm>
#include <vector>

#include "core/text/ascii.h"
#include "core/text/language.h"
#include "core/text/number_text.h"
#include "core/text/text_helpers.h"
#include "fields/base/type_names.h"
#include "objects/database/database.h"
#include "objects/dump/xml_prolog.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

// Moves a byte that XML forbids out of the control range without losing it: byte 1 becomes
// character 257, and the low 8 bits of 257 are 1 again.
constexpr uint32_t kControlCharacterShift = 256;

bool IsControl(char c) {
    // The cast matters where char is signed: byte 0xE9 would be -23 there, less than a blank, and
    // pass for a control character.
    return static_cast<uint8_t>(c) < ' ';
}

/// Appends `text` with a character reference for each byte that `needsOne`.
template <class Test>
void AppendWithReferences(std::string& target, std::string_view text, Test needsOne) {
    // A pass copies the run before the next matching byte and then writes that byte as a
    // reference. The pass that finds no such byte copies the rest and ends the loop, which for an
    // empty text is the first.
    for (;;) {
        const size_t plain = std::find_if(text.begin(), text.end(), needsOne) - text.begin();
        target += text.substr(0, plain);
        if (plain == text.size())
            return;
        const char c = text[plain];
        // XML 1.0 allows these three as references under their own numbers, so CR gives 13, while
        // byte 1 gives 257.
        const bool isLegal = !IsControl(c) || c == '\t' || c == '\n' || c == '\r';
        if (c == '"')
            target += "&quot;";
        else
            target +=
                "&#" + IntegerText(static_cast<uint8_t>(c) + (isLegal ? 0 : kControlCharacterShift)) + ';';
        text.remove_prefix(plain + 1);
    }
}

/// For a text whose markup is escaped already. A parser would turn a bare CR into LF.
void AppendContent(std::string& target, std::string_view escaped) {
    AppendWithReferences(target, escaped, [](char c) { return IsControl(c) && c != '\t' && c != '\n'; });
}

/// A start tag with one attribute, in which a parser would turn a bare tab or line break into a blank.
std::string StartTag(std::string_view element, std::string_view attribute, std::string_view value) {
    std::string tag = "<";
    tag.append(element).append(" ").append(attribute).append("=\"");
    // Escaping comes first: done afterwards, it would also escape the ampersands of the references
    // added here. A bare quote would end the attribute early.
    AppendWithReferences(tag, EscapedXML(value), [](char c) { return IsControl(c) || c == '"'; });
    return tag + "\">";
}

class ENX_DumpXML final : public ENX_Dump {
public:
    explicit ENX_DumpXML(std::string_view path) : ENX_Dump(path) {}

    void DumpDatabase(ENX_DataBase& database) override;
    void DumpTable(const ENX_BaseObject& table) override;

private:
    class ENX_XMLElementScope;

    /// A stored field, with the start tag of its values.
    struct Column {
        // Borrowed from the table, whose current record decides what the field holds.
        KRT_BaseField* field;
        std::string startTag;
    };

    void WriteDatabase(const ENX_DataBase& database);
    void WriteDatabaseDesc(const ENX_DataBase& database);
    void WriteBaseObjectDesc(const ENX_BaseObject& table);
    void WriteFieldDesc(const KRT_BaseField& field);
    void WriteDatabaseData(const ENX_DataBase& database);
    void WriteBaseObjectData(ENX_BaseObject& table);
    void WriteRecord(RecID record, std::span<const Column> columns);
    void WriteFieldValue(const Column& column);

    void WriteLeaf(std::string_view element, std::string_view text);
    void WriteLeaf(std::string_view element, uint32_t number) { WriteLeaf(element, IntegerText(number)); }
    // substr stops at the end of the literal, so a depth above ten still gives ten tabs. The
    // values of a record in a database dump stand at depth 4.
    std::string_view GetIndent() const { return std::string_view("\t\t\t\t\t\t\t\t\t\t").substr(0, mDepth); }

    /// How many elements are open around the line being written.
    uint16_t mDepth = 0;
};

/// An element that holds others: what is written while it lives goes inside, one tab further in.
class [[nodiscard]] ENX_DumpXML::ENX_XMLElementScope {
public:
    ENX_XMLElementScope(ENX_DumpXML& writer, std::string_view element,
                        std::optional<std::string_view> name = {})
        : mWriter(writer), mElement(element) {
        writer.FlushBuffer();
        if (name)
            writer.Append(writer.GetIndent(), StartTag(element, "Name", *name), '\n');
        else
            writer.Append(writer.GetIndent(), '<', element, ">\n");
        // Raised only after the start tag, which belongs to the outer level. If writing the tag
        // throws, the depth is unchanged, and no destructor runs to lower it.
        ++writer.mDepth;
    }
    // A copy would write the end tag and lower the depth a second time.
    ENX_XMLElementScope(const ENX_XMLElementScope&) = delete;
    ENX_XMLElementScope& operator=(const ENX_XMLElementScope&) = delete;

    ~ENX_XMLElementScope() {
        --mWriter.mDepth;
        // An exception that left a destructor would end the program, so the end tag goes through
        // Attempt. The depth is lowered before, to align this tag with its start tag.
        mWriter.Attempt([&] { mWriter.Append(mWriter.GetIndent(), "</", mElement, ">\n"); });
    }

private:
    ENX_DumpXML& mWriter;
    // Not a copy: the name must outlive the scope, as the string literals passed here do.
    std::string_view mElement;
};

void ENX_DumpXML::DumpDatabase(ENX_DataBase& database) {
    Append(kXMLDeclaration, kDatabaseDoctype, kSharedDeclarations);
    WriteDatabase(database);
    // The scope in WriteDatabase has closed by now, so the last end tag is already written.
    Finish();
}

void ENX_DumpXML::DumpTable(const ENX_BaseObject& table) {
    Append(kXMLDeclaration, kTableDoctype, kSharedDeclarations);
    WriteBaseObjectDesc(table);
}

void ENX_DumpXML::WriteDatabase(const ENX_DataBase& database) {
    const ENX_XMLElementScope element(*this, "Database", database.GetName());
    WriteDatabaseDesc(database);
    Append("\n\n\n");
    WriteDatabaseData(database);
}

void ENX_DumpXML::WriteDatabaseDesc(const ENX_DataBase& database) {
    const ENX_XMLElementScope element(*this, "DatabaseDesc", database.GetName());
    const KRT_DateFormat& dates = database.GetDateFormat();
    const KRT_Array<ENX_BaseObject> tables = database.GetUserTables();
    WriteLeaf("DatabaseMode", database.GetMode());
    WriteLeaf("DatabaseSegment", database.GetSegmentSize());
    WriteLeaf("SchemaVersion", database.GetSchemaVersion());
    WriteLeaf("DateFormat", static_cast<uint32_t>(dates.order));
    // A char has no terminator, hence the view of length 1. A separator that is NUL gives an empty
    // element.
    WriteLeaf("DateSeparator", UpToNul({&dates.dateSep, 1}));
    WriteLeaf("TimeSeparator", UpToNul({&dates.timeSep, 1}));
    WriteLeaf("BaseObjectCount", tables.Count());
    for (const ENX_BaseObject* const table : tables)
        WriteBaseObjectDesc(*table);
}

void ENX_DumpXML::WriteBaseObjectDesc(const ENX_BaseObject& table) {
    const ENX_XMLElementScope element(*this, "BaseObjectDesc", table.GetName());
    WriteLeaf("FieldCount", table.GetFieldCount());
    for (const KRT_BaseField* const field : table.GetFields())
        WriteFieldDesc(*field);
}

void ENX_DumpXML::WriteFieldDesc(const KRT_BaseField& field) {
    const ENX_XMLElementScope element(*this, "FieldDesc", field.GetName());
    const FieldType type = field.GetType();
    WriteLeaf("Type", KRT_TypeCodeToName(type));
    WriteLeaf("Indexed", field.HasFlag(FieldFlag::kIndexed));
    WriteLeaf("Unique", field.HasFlag(FieldFlag::kUnique));
    WriteLeaf("Nullable", field.HasFlag(FieldFlag::kNullable));
    WriteLeaf("IndexByWords", field.HasFlag(FieldFlag::kByWords));
    WriteLeaf("Compressed", field.HasFlag(FieldFlag::kCompressed));
    // A pointer names its target table, because its values are mere record numbers.
    if (const auto* const pointer = dynamic_cast<const F_ObjectPTR*>(&field)) {
        WriteLeaf("Target", pointer->GetTargetName());
        WriteLeaf("DeletionControl", static_cast<uint32_t>(pointer->GetDeletionControl()));
    }
    if (HasMaxLength(type))
        WriteLeaf("MaxLength", field.GetSettings().maxLength);
    if (HoldsCharacters(type))
        WriteLeaf("Language", field.GetSettings().language->GetName());
    if (IsBlobType(type))
        WriteLeaf("SegmentSize", field.GetSettings().segmentSize);
    if (field.IsMethod())
        WriteLeaf("Method", field.GetMethodText().value_or(""));
}

void ENX_DumpXML::WriteDatabaseData(const ENX_DataBase& database) {
    const ENX_XMLElementScope element(*this, "DatabaseData");
    for (ENX_BaseObject* const table : database.GetUserTables())
        WriteBaseObjectData(*table);
}

void ENX_DumpXML::WriteBaseObjectData(ENX_BaseObject& table) {
    const ENX_XMLElementScope element(*this, "BaseObjectData", table.GetName());
    // Taken before the records are read, so it can exceed the number of Record elements when some
    // are left out.
    WriteLeaf("RecordCount", table.GetRecordCount());
    std::vector<Column> columns;
    // Fields that are not stored appear in the description but get no column. The start tag is the
    // same for all records, so it is built once.
    for (KRT_BaseField* const field : table.GetFields(FieldKind::kStored))
        columns.push_back({field, StartTag("f", "n", field->GetName())});
    FindRecords(table).ForEach([&](RecID record) {
        // GoTo loads the record into the fields that the columns point to. It runs before
        // WriteRecord opens its element, so a failure leaves no trace in the document.
        if (Attempt([&] { table.GoTo(record); }))
            WriteRecord(record, columns);
    });
}

void ENX_DumpXML::WriteRecord(RecID record, std::span<const Column> columns) {
    const ENX_XMLElementScope element(*this, "Record");
    // Records get new numbers when loaded, so the old one is needed to resolve the pointers to
    // this record.
    Append(GetIndent(), "<f n=\"RecID\">", IntegerText(record), "</f>\n");
    for (const Column& column : columns)
        WriteFieldValue(column);
}

void ENX_DumpXML::WriteFieldValue(const Column& column) {
    KRT_BaseField& field = *column.field;
    // A locked field has read nothing, so its null flag means nothing.
    if (!field.IsLocked() && field.IsNull())
        return;
    const auto read = [&] {
        // Throws for a locked field inside Attempt, so such a field ends up with an empty element
        // instead of being skipped like a NULL.
        field.RequireUnlocked();
        return field.GetValueAsXML(mDepth);
    };
    // Attempt adds its own optional around the one returned; value_or merges them, so a failed
    // read and a value without text look alike. Reading ends before the start tag is appended, so
    // a failure cannot leave half an element.
    const std::optional<std::string> text = Attempt(read).value_or(std::nullopt);
    Append(GetIndent(), column.startTag);
    if (text)
        AppendContent(GetBuffer(), *text);
    Append("</f>\n");
    FlushBuffer();
}

void ENX_DumpXML::WriteLeaf(std::string_view element, std::string_view text) {
    Append(GetIndent(), '<', element, '>');
    AppendContent(GetBuffer(), EscapedXML(text));
    Append("</", element, ">\n");
}

}  // namespace

std::unique_ptr<ENX_Dump> ENX_MakeXMLDumpWriter(std::string_view path) {
    return std::make_unique<ENX_DumpXML>(path);
}

}  // namespace quenlo
