#pragma once

#include <deque>
#include <string>
#include <unordered_map>

#include "fields/base/field_flags.h"

namespace quenlo {

class ENX_BaseObject;
class KRT_BaseField;
struct ENX_BaseObjectDesc;

/// Descriptions in the order of the document, to be found by name. Their addresses never change.
template <class Description>
class DescriptionList {
public:
    Description& Add(const std::string& name) {
        Description& added = mItems.emplace_back();
        added.name = name;
        mByName.emplace(name, &added);
        return added;
    }

    /// The first of exactly that name. Else the first of that name as the XML parser hands over the name of
    /// a description: without outer blanks, and with one blank for each run. Null when there is none.
    Description* Find(const std::string& name) const {
        auto found = mByName.find(name);
        if (found == mByName.end())
            found = mByName.find(WithFoldedBlanks(name));
        return found != mByName.end() ? found->second : nullptr;
    }

    auto begin() { return mItems.begin(); }
    auto end() { return mItems.end(); }

private:
    static std::string WithFoldedBlanks(const std::string& name) {
        std::string folded;
        for (const char c : name) {
            if (c != ' ' || (!folded.empty() && folded.back() != ' '))
                folded += c;
        }
        if (folded.ends_with(' '))
            folded.pop_back();
        return folded;
    }

    std::deque<Description> mItems;
    std::unordered_map<std::string, Description*> mByName;
};

/// What a dump says of a field, and what the load has made of it.
struct ENX_FieldDesc {
    std::string name;
    std::string typeName;
    std::string sizeOrTarget;
    std::string languageOrControl;
    std::string method;
    FieldFlags flags = 0;

    /// Null until the schema is built.
    KRT_BaseField* field = nullptr;
    /// Of a pointer; null when it has none.
    ENX_BaseObjectDesc* target = nullptr;
    /// Takes the dumped record numbers in the place of `field`, while the records are loaded.
    KRT_BaseField* temporary = nullptr;
};

/// What a dump says of a table, and what the load has made of it.
struct ENX_BaseObjectDesc {
    ENX_FieldDesc* FindFieldDesc(const std::string& fieldName) const { return fields.Find(fieldName); }

    std::string name;
    DescriptionList<ENX_FieldDesc> fields;

    /// Null until the schema is built.
    ENX_BaseObject* table = nullptr;
    bool isPointedTo = false;
    /// Whether the table has its temporary fields, and is without some of its indexes and Unique flags.
    bool isLoading = false;
};

}  // namespace quenlo
