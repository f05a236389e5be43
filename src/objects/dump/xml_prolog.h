#pragma once

// The prolog of an XML dump. It does not quite describe the body, and nothing is validated against it, but
// it is a part of the format. It has one effect: a parser trims and folds the blanks of a name declared as
// ID.

#include <string_view>

namespace quenlo {

inline constexpr std::string_view kXMLDeclaration =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n\n";

/// One of these two follows the declaration.
inline constexpr std::string_view kDatabaseDoctype =
    "<!DOCTYPE Database [\n"
    "<!ELEMENT Database (DatabaseDesc, DatabaseData) >\n"
    "<!ATTLIST Database\n\tName\tID\t#REQUIRED\n>\n"
    "<!ELEMENT DatabaseDesc (DateFormat, DateSeparator, TimeSeparator, BaseObjectCount, BaseObjectDesc*) >\n"
    "<!ELEMENT DatabaseData (BaseObjectData*) >\n";
inline constexpr std::string_view kTableDoctype =
    "<!DOCTYPE BaseObject [\n"
    "<!ELEMENT BaseObject (BaseObjectDesc, BaseObjectData) >\n";

/// The rest of either document type.
inline constexpr std::string_view kSharedDeclarations =
    "<!ELEMENT BaseObjectDesc (FieldCount, FieldDesc*) >\n"
    "<!ATTLIST BaseObjectDesc\n\tName\tID\t#REQUIRED\n>\n"
    "<!ELEMENT FieldDesc (Type, Indexed, Unique, Nullable, IndexByWords, Compressed, Target?, "
    "DeletionControl?, MaxLength?, Language?, SegmentSize?, Method?) >\n"
    "<!ATTLIST FieldDesc\n\tName\tID\t#REQUIRED\n>\n"
    "<!ELEMENT Name (#PCDATA)>\n"
    "<!ELEMENT DateFormat (#PCDATA)>\n"
    "<!ELEMENT DateSeparator (#PCDATA)>\n"
    "<!ELEMENT TimeSeparator (#PCDATA)>\n"
    "<!ELEMENT BaseObjectCount (#PCDATA)>\n"
    "<!ELEMENT FieldCount (#PCDATA)>\n"
    "<!ELEMENT Type (#PCDATA)>\n"
    "<!ELEMENT Indexed (#PCDATA)>\n"
    "<!ELEMENT Unique (#PCDATA)>\n"
    "<!ELEMENT Nullable (#PCDATA)>\n"
    "<!ELEMENT IndexByWords (#PCDATA)>\n"
    "<!ELEMENT Compressed (#PCDATA)>\n"
    "<!ELEMENT Target (#PCDATA)>\n"
    "<!ELEMENT DeletionControl (#PCDATA)>\n"
    "<!ELEMENT MaxLength (#PCDATA)>\n"
    "<!ELEMENT Language (#PCDATA)>\n"
    "<!ELEMENT SegmentSize (#PCDATA)>\n"
    "<!ELEMENT Method (#PCDATA)>\n"
    "<!ELEMENT BaseObjectData (RecordCount, IsPointedByObjectPTR, Record*) >\n"
    "<!ATTLIST BaseObjectData\n\tName\tCDATA \t#REQUIRED\n>\n"
    "<!ELEMENT RecordCount (#PCDATA)>\n"
    "<!ELEMENT Record (Field*) >\n"
    "<!ELEMENT Field (#PCDATA) >\n"
    "<!ATTLIST Field\n\tName\tCDATA \t#REQUIRED\n>\n"
    "]>\n\n\n";

static_assert(kXMLDeclaration.size() + kDatabaseDoctype.size() + kSharedDeclarations.size() == 1433);
static_assert(kXMLDeclaration.size() + kTableDoctype.size() + kSharedDeclarations.size() == 1256);

}  // namespace quenlo
