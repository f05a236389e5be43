/*
 * Lets a field that stores a record number act as a link: branch 1 is the table with the pointer,
 * branch 2 the target, and 0 means that a record points nowhere. The target and the deletion
 * control are set on the declared field, which alone enters the lists, while copies pass changes
 * on through Declared. Changes to many records run as a formula over a set of records, after the
 * tests for uniqueness that can refuse them.
 */
#include "objects/links/object_ptr.h"

#include "core/base/scope_guard.h"
#include "objects/catalogue/sys_item.h"
#include "objects/database/database.h"
#include "objects/links/key_matcher.h"
#include "objects/table/deletion_plan.h"
#include "tables/search/apply_formula.h"

namespace quenlo {
namespace {

/// Gives each record its entry of a list of targets.
class PointFormula final : public KRT_Formula {
public:
    explicit PointFormula(std::vector<RecID> targets) : mTargets(std::move(targets)) {}

    // The list is indexed by record number, so it has to reach up to the highest record that the
    // formula visits.
    void GetValue(RecID record, KRT_BaseField& field) override { field.Set(mTargets[record]); }

private:
    std::vector<RecID> mTargets;
};

bool HasDuplicates(const std::vector<RecID>& targets, const KRT_BitSet& records) {
    KRT_ArraySet values;
    // Only existing records count, and 0 counts like another value: targets 4, 0, 0 have a
    // duplicate.
    records.ForEach([&](RecID record) { values.Append(targets[record]); });
    values.Sort();
    return std::adjacent_find(values.begin(), values.end()) != values.end();
}

}  // namespace

F_ObjectPTR::~F_ObjectPTR() {
    if (mTarget)
        LeaveTable(*mTarget);
    // SetOwner enters the own table together with the database, so without a database there is no
    // entry to take back.
    if (GetListingDataBase())
        LeaveTable(*GetOwnTable());
}

std::unique_ptr<KRT_BaseField> F_ObjectPTR::MakeOfClass(FieldSeed seed) const {
    return std::make_unique<F_ObjectPTR>(seed);
}

const F_ObjectPTR& F_ObjectPTR::Declared() const {
    return Column().original ? static_cast<const F_ObjectPTR&>(*Column().original) : *this;
}

F_ObjectPTR& F_ObjectPTR::Declared() {
    return static_cast<F_ObjectPTR&>(GetOriginal());
}

ENX_BaseObject* F_ObjectPTR::GetOwnTable() const {
    return static_cast<ENX_BaseObject*>(GetOwner());
}

void F_ObjectPTR::SetOwner(FieldOwner* owner) {
    BF_TablePTR::SetOwner(owner);
    // The base class has to set the owner first, as GetOwnTable reads it. A copy or an inherited
    // field is not its own declared field and enters no list.
    if (owner && &Declared() == this) {
        EnterDataBase(GetOwnTable()->GetDataBase());
        EnterTable(*GetOwnTable());
    }
}

void F_ObjectPTR::SetName(std::string_view name, bool save) {
    BF_TablePTR::SetName(name, save);
    if (save)
        Declared().SaveSettings();
}

void F_ObjectPTR::Create(std::span<const FieldFlags> flags) {
    BF_TablePTR::Create(flags);
    SaveToCatalogue();
}

void F_ObjectPTR::DeleteProperties() {
    BF_TablePTR::DeleteProperties();
    DeleteLinkItem();
}

std::string_view F_ObjectPTR::GetTargetName() const {
    return GetTarget() ? std::string_view(GetTarget()->GetName()) : std::string_view();
}

void F_ObjectPTR::SetTargetNoSave(ENX_BaseObject* target, DeletionControl control) {
    F_ObjectPTR& link = Declared();
    // A pointer within one table stays in that table's list, which holds the link once for both
    // branches and still needs it for the own one.
    if (link.mTarget && link.mTarget != GetOwnTable())
        link.LeaveTable(*link.mTarget);
    link.mTarget = target;
    link.mControl = control;
    if (target)
        link.EnterTable(*target);
}

void F_ObjectPTR::SetTarget(ENX_BaseObject* target, bool save) {
    if (target == GetTarget() || IsReadOnly())
        return;
    // Numbers of the old target would name unrelated records of the new one, so they are zeroed
    // while the old target is still set. CheckReset goes first and refuses before a value has
    // changed.
    if (GetTarget() && GetTable()) {
        const KRT_BitSet pointing = FindPointing();
        CheckReset(pointing);
        ResetPointers(pointing);
    }
    SetTargetNoSave(target, GetDeletionControl());
    if (save)
        Declared().SaveSettings();
}

void F_ObjectPTR::SetDeletionControl(DeletionControl control, bool save) {
    RequireDeletionControl(control);
    if (IsReadOnly())
        return;
    Declared().mControl = control;
    if (save)
        Declared().SaveSettings();
}

void F_ObjectPTR::SaveSettings() {
    if (GetCatalogueItem() != 0 && !IsReadOnly()) {
        SaveToCatalogue();
        FlushProperties();
    }
}

RecID F_ObjectPTR::SaveToCatalogue() {
    // The link of a table that is not stored is not either.
    if (GetCatalogueItem() == 0)
        return 0;
    const RecID item = ENX_Link::SaveToCatalogue();
    ENX_SysItem& catalogue = GetListingDataBase()->GetCatalogue();
    catalogue.SetPropertyInt(item, CatalogueID::kBaseObjectID, GetOwnTable()->GetID());
    catalogue.SetPropertyInt(item, CatalogueID::kTarget, mTarget ? mTarget->GetID() : 0);
    catalogue.SetPropertyInt(item, CatalogueID::kDeletionControl, static_cast<int32_t>(mControl));
    return item;
}

void F_ObjectPTR::LoadFromCatalogue() {
    const ENX_DataBase& database = *GetListingDataBase();
    ENX_SysItem& catalogue = database.GetCatalogue();
    const int32_t target = catalogue.GetPropertyInt(GetLinkItem(), CatalogueID::kTarget);
    const int32_t control = catalogue.GetPropertyInt(GetLinkItem(), CatalogueID::kDeletionControl);
    SetTargetNoSave(target != 0 ? database.FindBaseObjectByID(target) : nullptr,
                    static_cast<DeletionControl>(control & 0xFF));
}

// An inherited copy links the table that inherits it.
ENX_BaseObject* F_ObjectPTR::GetBranchTable(uint16_t branch) const {
    if (branch != 1)
        return GetTarget();
    return GetTable() ? &static_cast<ENX_ObjectTable*>(GetTable())->GetOwner() : GetOwnTable();
}

ENX_Link::BranchInfo F_ObjectPTR::GetBranchInfo(uint16_t branch) const {
    // A pointer holds one number, so branch 2 has cardinality 1 whatever the flags. For branch 1
    // the Unique flag decides, as it lets a target be pointed to only once. Deleting the pointing
    // record does nothing to its target.
    if (branch != 1)
        return {kOne, GetDeletionControl()};
    return {HasFlag(FieldFlag::kUnique) ? kOne : kMany, DeletionControl::kSetNull};
}

void F_ObjectPTR::SetBranchInfo(uint16_t branch, BranchInfo info) {
    if (branch != 1)
        return;
    // The control in `info` is not read here; SetDeletionControl is the way to change it.
    if (info.cardinality == kOne)
        SetFlags(FieldFlag::kUnique, true);
    else
        ClearFlags(FieldFlag::kUnique, true);
}

bool F_ObjectPTR::LinkRecords(RecID first, RecID second) {
    ENX_ObjectTable& table = ENX_ObjectTable::Of(*this);
    // With Unique, a target that is already pointed to is refused, even if `first` is the one that
    // points there: when 3 points to 8, linking 3 and 8 again gives false. The table has moved to
    // `first` by then.
    if (IsReadOnly() || !table.GoTo(first) || (HasFlag(FieldFlag::kUnique) && CountPointingTo(second) != 0))
        return false;
    FindCopyIn(table)->Set(second);
    table.UpdateRecord(true);
    return true;
}

void F_ObjectPTR::UnlinkRecords(RecID first, RecID /*second*/) {
    ENX_ObjectTable& table = ENX_ObjectTable::Of(*this);
    // One pointer per record makes `first` enough: it is set to 0 whatever it pointed to.
    if (!IsReadOnly() && table.GoTo(first)) {
        FindCopyIn(table)->Set(RecID{0});
        table.UpdateRecord(true);
    }
}

void F_ObjectPTR::FindLinked(uint16_t from, RecID record, KRT_ArraySet& partners) {
    const auto& level = static_cast<const ENX_ObjectTable&>(*GetTable());
    const ENX_BaseObject& table = level.GetOwner();
    partners.SetCount(0);
    if (from == 1) {
        // An inherited pointer lies in the table of an ancestor, so the record is first mapped up
        // to its part there. Existence is tested before the mapping, and a 0 at either step leaves
        // `partners` empty.
        const RecID part =
            table.GetRecordTable().RecordExists(record) ? table.MapRecordUpChain(record, *this) : 0;
        if (const RecID target = part != 0 ? ReadPointer(part) : 0)
            partners.Append(target);
    } else {
        AppendPointingTo(record, partners);
        // The records found belong to the level that holds the field; a table below it needs them
        // as its own numbers.
        if (!level.IsOwnersTable())
            partners = table.MapRecordsDownChain(std::move(partners), level);
    }
}

KRT_ArraySet F_ObjectPTR::FindLinked(const ENX_BaseObject& from, RecID record) {
    KRT_ArraySet partners;
    FindLinked(&from == GetTarget() ? 2 : 1, record, partners);
    return partners;
}

uint32_t F_ObjectPTR::CountLinked(const ENX_BaseObject& from, RecID record) {
    return &from == GetBranchTable(1) ? ENX_Link::FindLinked(from, record).Count() : CountPointingTo(record);
}

KRT_BitSet F_ObjectPTR::FindPointing() {
    KRT_BitSet records = GetTable()->GetExistingRecords();
    KRT_ArraySet unset;
    // Looks up the value 0 and takes those records away: of records 1 to 5 with 2 and 4 unset, 1,
    // 3 and 5 remain.
    AppendPointingTo(0, unset);
    for (const RecID record : unset)
        records.Remove(record);
    return records;
}

std::optional<KRT_BitSet> F_ObjectPTR::FindLinkedForSet(const ENX_BaseObject& from) {
    if (&from == GetTarget())
        return FindPointing();
    KRT_BitSet pointed = GetTarget() ? GetTarget()->GetRecordTable().MakeEmptySet() : KRT_BitSet();
    GetTable()->GetExistingRecords().ForEach([&](RecID record) { pointed.Add(ReadPointer(record)); });
    return pointed;
}

// A computed pointer has no value to zero, and binds no deletion.
bool F_ObjectPTR::PointsFromOutsideTo(const ENX_BaseObject& table) const {
    // Leaves out a pointer within one table, so kRestrict does not bind there, though PlanDeletion
    // still cascades and sets null.
    return &table == GetTarget() && &table != GetOwnTable() && IsStored();
}

bool F_ObjectPTR::IsDeletionAllowed(const ENX_BaseObject& table) {
    return !PointsFromOutsideTo(table) || GetDeletionControl() != DeletionControl::kRestrict ||
           table.GetCurrentRecord() == 0 || CountPointingTo(table.GetCurrentRecord()) == 0;
}

void F_ObjectPTR::PlanDeletion(const ENX_BaseObject& table, RecID record, DeletionPlan& plan) {
    if (&table != mTarget || !IsStored())
        return;
    KRT_ArraySet pointing;
    AppendPointingTo(record, pointing);
    if (pointing.IsEmpty())
        return;
    if (mControl == DeletionControl::kCascade)
        plan.Cascade(*GetOwnTable(), pointing);
    else if (mControl == DeletionControl::kSetNull)
        plan.SetNull(*this, pointing);
    else if (mControl == DeletionControl::kRestrict && PointsFromOutsideTo(table))
        plan.Restrict(*GetOwnTable(), pointing);
}

KRT_BitSet F_ObjectPTR::FindAffectedByDeleteAll(const ENX_BaseObject& table) {
    return PointsFromOutsideTo(table) && mControl != DeletionControl::kRestrict ? FindPointing()
                                                                                : KRT_BitSet();
}

void F_ObjectPTR::OnAllRecordsDeleted(const ENX_BaseObject& table) {
    const KRT_BitSet pointing = FindAffectedByDeleteAll(table);
    if (pointing.IsEmpty())
        return;
    ENX_BaseObject& own = *GetOwnTable();
    // The target's empty map is stored after the pointers are zeroed or their records gone, also when the
    // change fails part-way: the target goes on to free the numbers once no pointer reads them, though the
    // change may have reached only the cache.
    const ENX_ObjectTable& target = table.GetRecordTable();
    if (mControl != DeletionControl::kCascade) {
        const ScopeGuard order([&] { target.StoreRemovalsAfter(*this); });
        ResetPointers(pointing);
    } else if (pointing.Count() == own.GetRecordCount()) {
        // Here the whole own table points into the emptied one, say 100 records of 100. With 40 of
        // 100, the last case deletes just those 40.
        own.DeleteAllRecords();
    } else {
        const ScopeGuard order([&] { target.StoreRemovalsAfter(own.GetRecordTable()); });
        own.DeleteRecords(pointing);
    }
}

void F_ObjectPTR::CheckReset(const KRT_Set& records) {
    if (records.IsEmpty())
        return;
    // Under Unique, one record at most may hold 0. One pointer to reset and one already at 0 make
    // 2, which throws.
    if (HasFlag(FieldFlag::kUnique) && records.Count() + CountPointingTo(0) > 1)
        throw xKRT_FieldIsUnique();
    // Has to build the same formula as ResetPointers, or it would test something other than what
    // runs.
    KRT_ApplyFormula(*this, std::make_unique<KRT_ReplaceFormula>(), records, "ApplyFormula",
                     LockedRecords::kWrite)
        .Check();
}

void F_ObjectPTR::ResetPointers(const KRT_Set& records) {
    if (records.IsEmpty())
        return;
    KRT_ApplyFormula(*this, std::make_unique<KRT_ReplaceFormula>(), records, "ApplyFormula",
                     LockedRecords::kWrite)
        .Run();
}

void F_ObjectPTR::RelinkByKeys(KRT_BaseField& key, KRT_BaseField& foreignKey) {
    Require(GetTarget() && key.GetOwner() == GetTarget() && foreignKey.GetOwner() == GetOwner() &&
                AreKeysAlike(key.GetType(), foreignKey.GetType()),
            ErrorCode::kWrongLink);
    if (IsReadOnly() || !IsStored())
        return;

    const KRT_BitSet records = GetTable()->GetExistingRecords();
    // Indexed by record number, hence the extra entry for 0. It starts with the present pointers,
    // so a record without a match keeps its own.
    std::vector<RecID> targets(size_t{records.BitCount()} + 1);
    records.ForEach([&](RecID record) { targets[record] = ReadPointer(record); });

    KeyMatcher matcher(key, foreignKey);
    KRT_ArraySet matches;
    GetTarget()->GetAllRecords().ForEach([&](RecID target) {
        matches.SetCount(0);
        matcher.AppendMatches(target, matches);
        for (const RecID record : matches) {
            // Stops a wrong number from the index before it is used to reach into `targets`.
            Require(records.Include(record), ErrorCode::kIndexCorrupted);
            // A locked record keeps its pointer. If two targets have the same key, the one visited
            // later wins: 3 and then 8 leaves 8.
            if (KRT_Table::Of(*this).GetRecordLocker(record) == 0)
                targets[record] = target;
        }
    });
    PointAll(std::move(targets));
}

void F_ObjectPTR::PointAll(std::vector<RecID> targets) {
    const KRT_BitSet records = GetTable()->GetExistingRecords();
    // Judges the final values as a whole, so two records that swap their targets are no duplicate.
    // A refusal comes before any pointer is written.
    if (HasFlag(FieldFlag::kUnique) && HasDuplicates(targets, records))
        throw xKRT_FieldIsUnique();

    KRT_ApplyFormula(*this, std::make_unique<PointFormula>(std::move(targets)), records, "Replacing...")
        .Run();
    FlushFiles();
}

}  // namespace quenlo
