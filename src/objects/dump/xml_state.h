#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/first_failure.h"
#include "objects/dump/descriptions.h"

namespace quenlo {

class ENX_DataBase;

/// Rebuilds a database from the elements of an XML dump, as they are parsed. Unknown elements are passed
/// over.
///
/// Records get new numbers, so a pointer can be set only when all of them are loaded. Until then temporary
/// fields hold the dumped numbers: one in each table that is pointed to, and one for each pointer.
class ENX_DumpXMLState {
public:
    ENX_DumpXMLState(ENX_DataBase& database, std::string_view databasePath)
        : mDataBase(database), mDataBasePath(databasePath) {}

    // The document, in UTF-8. An element that is out of its place gives 524 or 525.

    /// `attribute` is the value of the first attribute, whatever it is called; null without one.
    void StartElement(std::string_view name, const char* attribute);
    /// The text of an element may come in any number of pieces.
    void AddText(std::string_view piece);
    void EndElement(std::string_view name);
    /// A document without a description is no dump: it gives 327, or 524 when the database was open.
    void EndDocument();

    // After a failure, one of these is called.

    /// Drops the tables that the load made, so that it can run again. One that cannot be dropped is left fit
    /// for use: with its indexes, and without half a record.
    void Interrupt() noexcept;
    /// Also drops the temporary fields, and closes the database if this load created it.
    void Abandon() noexcept;

private:
    enum class Element : uint8_t;

    /// What the description says of the database. A setting that it leaves out stays as it is.
    struct Settings {
        uint32_t mode = 0;
        uint32_t segmentSize = 0;
        std::optional<uint32_t> schemaVersion;
        std::optional<uint32_t> dateOrder;
        std::optional<char> dateSep;
        std::optional<char> timeSep;
    };

    // Following the document, in xml_state.cpp.

    static Element FindElement(std::string_view name);
    void StartContainer(Element element, const char* attribute);
    void EndContainer(Element element);
    void EndLeaf();
    void TakeSetting(Element leaf, std::string_view text);
    void TakeFieldProperty(Element leaf, std::string text);
    void StoreValue();
    ENX_BaseObjectDesc* FindBaseObjectDesc(const std::string& name) const { return mTables.Find(name); }

    // Building the database, in xml_restore.cpp.

    void CreateDataBase();
    void BuildSchema();
    void CheckTableNames();
    void ApplySettings();
    void CreateField(ENX_BaseObject& table, ENX_FieldDesc& description);
    static void PrepareTableData(ENX_BaseObjectDesc& description);
    void AddRecord();
    void EndTableData();
    void RelinkPointers();
    void DropTemporaryFields(FirstFailure& failure);
    void DropCreatedTables(FirstFailure& failure) noexcept;

    ENX_DataBase& mDataBase;
    const std::string mDataBasePath;
    Settings mSettings;
    DescriptionList<ENX_BaseObjectDesc> mTables;
    bool mHasCreatedDataBase = false;
    bool mHasSchema = false;
    /// Whether no table had the name of one of the dump's when the schema was built.
    bool mHasFreeNames = false;

    /// The descriptions whose elements are open: a table's or its data's, and a field's or its value's.
    ENX_BaseObjectDesc* mDescribedTable = nullptr;
    ENX_BaseObjectDesc* mDataTable = nullptr;
    ENX_FieldDesc* mDescribedField = nullptr;
    ENX_FieldDesc* mValueField = nullptr;

    /// 1 directly inside a record, more inside its values, and 0 outside.
    uint64_t mRecordDepth = 0;
    /// The element whose text `mText` is collecting.
    std::optional<Element> mLeaf;
    std::string mText;
};

}  // namespace quenlo
