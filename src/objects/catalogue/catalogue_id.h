#pragma once

#include <cstdint>

namespace quenlo {

/// The ids of the kinds of catalogue items, and of the properties that this layer stores under them. Those of
/// fields are `FieldProperty`.
enum class CatalogueID : int32_t {
    kDatabase = -1,
    kBaseObject = -2,
    kField = -3,
    kLink = -4,
    kLinkBranch = -5,

    kDateFormat = -100,
    kDateSep = -101,
    kTimeSep = -102,
    kDatabaseEncrypted = -106,
    kStructureEncrypted = -107,
    kTimeOut = -108,
    kBaseObjectLastID = -110,
    kFieldLastID = -111,
    kDatabaseKeyExample = -112,

    kTableName = -200,
    kTableEncrypted = -201,
    kBaseObjectID = -202,  ///< Also under the item of a pointer, for the table that declares it.
    kParent = -203,
    kInheritanceType = -204,
    kAbstract = -205,
    kTableKeyExample = -206,

    kLinkName = -400,
    kLinkType = -401,
    kTarget = -402,
    kDeletionControl = -403,

    kBranchTable = -500,
    kBranchCardinality = -501,
    kBranchControl = -502,
};

}  // namespace quenlo
