// Up to format 0x186 the schema lay in a stream, an embedded file of the description volume:
//
//   stream    | u32 count | tables | u32 count | links |
//   table     | name | i32 id | parent | u16 inheritance | u16 abstract | u32 count | fields | u32 count |
//             | the children's tables |
//   link      | u8 type | name | what the type adds |
//   pointer   | own table | target | u16 control | u16 owns the target |
//   relation  | u16 count | for each branch: table, u16 cardinality, u16 control |
//
// Numbers follow the volume. A name is a u32 length and at most 255 bytes; tables are known by their names.
// Each field reads and writes its own record.

#include "core/volume/file_stream.h"
#include "objects/database/database.h"
#include "objects/links/bin_relation.h"
#include "objects/links/object_ptr.h"
#include "objects/table/base_object.h"

namespace quenlo {
namespace {

constexpr size_t kMaxNameLength = 255;

void CheckName(std::string_view name) {
    if (name.size() > kMaxNameLength)
        throw xKRT_CantReadDomain();
}

std::string ReadName(KRT_FileStream& stream) {
    std::string name = stream.GetString();
    CheckName(name);
    return name;
}

/// Null for the empty name, and for one that no table loaded so far has.
ENX_BaseObject* ReadTable(const ENX_DataBase& database, KRT_FileStream& stream) {
    const std::string name = ReadName(stream);
    return name.empty() ? nullptr : database.FindUserTable(name);
}

void WriteTable(KRT_FileStream& stream, const ENX_BaseObject* table) {
    stream.PutString(table ? std::string_view(table->GetName()) : "");
}

}  // namespace

// A child names its parent, so the nesting of the records tells no more than how many follow.
void ENX_DataBase::ReadStructure(KRT_FileStream& stream, KRT_FormatVersion format) {
    for (uint64_t tables = stream.Get<uint32_t>(); tables != 0; --tables) {
        ENX_BaseObject::ReadFromStream(*this, stream, format);
        tables += stream.Get<uint32_t>();
    }
    for (auto links = stream.Get<uint32_t>(); links != 0; --links)
        ENX_Link::MakeFromStream(*this, stream);
}

void ENX_DataBase::WriteStructure(KRT_FileStream& stream) const {
    KRT_Array<ENX_BaseObject> roots;
    for (const auto& table : mTables) {
        if (!table->IsTemporary() && !table->GetParent())
            roots.Append(table.get());
    }
    stream.Put(roots.Count());
    for (const ENX_BaseObject* const table : roots)
        table->WriteToStream(stream);
    stream.Put(mLinks.Count());
    for (const ENX_Link* const link : mLinks)
        link->WriteLink(stream);
}

ENX_BaseObject& ENX_BaseObject::ReadFromStream(ENX_DataBase& database, KRT_FileStream& stream,
                                               KRT_FormatVersion format) {
    Definition definition;
    definition.name = ReadName(stream);
    definition.id = stream.Get<int32_t>();
    definition.parent = ReadTable(database, stream);
    definition.inheritance = static_cast<InheritanceType>(stream.Get<uint16_t>() & 0xFF);
    definition.isAbstract = stream.Get<uint16_t>() != 0;
    ENX_BaseObject& table = Make(database, std::move(definition));
    table.ReadFieldsFromStream(stream, format);
    return table;
}

void ENX_BaseObject::ReadFieldsFromStream(KRT_FileStream& stream, KRT_FormatVersion format) {
    for (auto count = stream.Get<uint32_t>(); count != 0; --count) {
        std::unique_ptr<KRT_BaseField> field = KRT_BaseField::CreateFromStream(stream, format);
        CheckName(field->GetName());
        InsertField(std::move(field));
    }
    InitTables();
}

void ENX_BaseObject::WriteToStream(KRT_FileStream& stream) const {
    stream.PutString(GetName());
    stream.Put(GetID());
    WriteTable(stream, GetParent());
    stream.Put(static_cast<uint16_t>(GetInheritanceType()));
    stream.Put<uint16_t>(IsAbstract());

    stream.Put<uint32_t>(mRecordTable->GetFields().Count() - mRecordTable->GetSystemFieldCount());
    for (const KRT_BaseField* const field : mFields) {
        if (Declares(*field))
            field->WriteToStream(stream);
    }
    stream.Put(mChildren.Count());
    for (const ENX_BaseObject* const child : mChildren)
        child->WriteToStream(stream);
}

ENX_Link& ENX_Link::MakeFromStream(ENX_DataBase& database, KRT_FileStream& stream) {
    const LinkType type{stream.Get<uint8_t>()};
    const std::string name = ReadName(stream);

    ENX_Link* link = nullptr;
    if (type == LinkType::kObjectPtr)
        link = FindPointer(database.FindUserTable(ReadName(stream)), name);
    else if (type == LinkType::kBinRelation)
        link = &database.AddRelation(std::make_unique<ENX_BinRelation>(name));
    else
        throw xKRT_CantReadDomain();
    Require(link != nullptr, ErrorCode::kAssertionNull);
    link->ReadLink(stream);
    link->InitStorage();
    return *link;
}

void ENX_Link::WriteLink(KRT_FileStream& stream) const {
    stream.Put(static_cast<uint8_t>(GetLinkType()));
    stream.PutString(GetLinkName());
}

void F_ObjectPTR::ReadLink(KRT_FileStream& stream) {
    ENX_BaseObject* const target = ReadTable(*GetListingDataBase(), stream);
    SetTargetNoSave(target, static_cast<DeletionControl>(stream.Get<uint16_t>() & 0xFF));
    stream.Get<uint16_t>();  // Whatever it says, the database owns the target.
}

void F_ObjectPTR::WriteLink(KRT_FileStream& stream) const {
    ENX_Link::WriteLink(stream);
    WriteTable(stream, GetOwnTable());
    WriteTable(stream, GetTarget());
    stream.Put(static_cast<uint16_t>(GetDeletionControl()));
    stream.Put<uint16_t>(0);
}

void ENX_Relation::ReadLink(KRT_FileStream& stream) {
    for (auto count = stream.Get<uint16_t>(); count != 0; --count) {
        const std::string table = ReadName(stream);
        const auto cardinality = stream.Get<uint16_t>();
        AddStoredBranch(table, cardinality, stream.Get<uint16_t>());
    }
}

void ENX_Relation::WriteLink(KRT_FileStream& stream) const {
    ENX_Link::WriteLink(stream);
    stream.Put(GetBranchCount());
    for (const ENX_RelationBranch& branch : mBranches) {
        WriteTable(stream, branch.table);
        stream.Put(branch.info.cardinality);
        stream.Put(static_cast<uint16_t>(branch.info.control));
    }
}

}  // namespace quenlo
