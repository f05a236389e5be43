/*
 * Answers questions about linked records by asking GetStoredLinkBetween for the stored link and
 * handing the work to that ENX_Link. The derived class supplies the link through GetStoredLink,
 * and nothing is kept here. A missing link gives nullopt, which is not the same as an empty set.
 */
#include "kernel/fields/link.h"

#include "core/base/scope_guard.h"
#include "kernel/table/base_object.h"
#include "objects/links/link.h"

namespace quenlo {

ENX_Link* QNK_Link::GetStoredLinkBetween(const QNK_BaseObject& from, const QNK_BaseObject& to) const {
    return from.GetStored() && to.GetStored() ? GetStoredLink() : nullptr;
}

uint32_t QNK_Link::CountLinked(const QNK_BaseObject& from, RecID record, const QNK_BaseObject& to) const {
    ENX_Link* link = GetStoredLinkBetween(from, to);
    // A link that is not null proves that both tables are stored, so from.GetStored() needs no
    // test of its own. Zero means either no link or no partners.
    return link ? link->CountLinked(*from.GetStored(), record) : 0;
}

std::optional<KRT_ArraySet> QNK_Link::FindLinked(const QNK_BaseObject& from, RecID record,
                                                 const QNK_BaseObject& to) const {
    ENX_Link* link = GetStoredLinkBetween(from, to);
    if (!link)
        return std::nullopt;
    return IgnoreFailure([&] { return link->FindLinked(*from.GetStored(), record); });
}

std::optional<KRT_ArraySet> QNK_Link::FindLinkedToSet(const QNK_BaseObject& from,
                                                      const KRT_ArraySet& /*records*/,
                                                      const QNK_BaseObject& to) const {
    const ENX_Link* link = GetStoredLinkBetween(from, to);
    return link ? link->FindLinkedForArray() : std::nullopt;
}

std::optional<KRT_BitSet> QNK_Link::FindAllLinked(const QNK_BaseObject& from,
                                                  const QNK_BaseObject& to) const {
    ENX_Link* link = GetStoredLinkBetween(from, to);
    return link ? link->FindLinkedForSet(*from.GetStored()) : std::nullopt;
}

}  // namespace quenlo
