// Variable bindings and their lists. Growth of a list reserves first, so that a
// failing allocation leaves the list unchanged (-3) and never throws.
#include "printmgmt/snmp/snmp_varbind.h"

#include <new>

#include "printmgmt/base/pm_memory.h"

namespace kelv::pm {

// Implements the SNMP binding, which owns one OID and one value, and the ordered list that owns
// such bindings through raw pointers. Objects end through destroy(), so a pointer must have one
// owner at a time. The adding methods that get an OID and a value build a binding first and then
// place it, while remove_at, pop_first and take_first drop a binding from the list before handing
// it or its parts out. Where a method returns a code, ownership passes to it only when that code
// is success.
CPmsVarBind::~CPmsVarBind() {
    if (oid_) oid_->destroy();
    if (value_) value_->destroy();
}

// Makes a deep copy. The first part that fails stops the rest, and the half-made copy is
// destroyed, its destructor skipping the parts that are still null.
IPmsVarBind* CPmsVarBind::clone(int* result) {
    int r = 0;
    CPmsVarBind* copy = PmNew<CPmsVarBind>();
    if (!copy) r = kPmsNoMemory;
    // A null clone that came without an error code is reported as kPmsNoMemory, so a null result
    // never goes with success.
    if (copy && oid_ && !(copy->oid_ = oid_->clone(&r))) r = r ? r : kPmsNoMemory;
    if (copy && r == 0 && value_ && !(copy->value_ = value_->clone(&r))) r = r ? r : kPmsNoMemory;
    if (r != 0 && copy) {
        copy->destroy();
        copy = nullptr;
    }
    if (result) *result = r;
    return copy;
}

bool CPmsVarBind::equals(IPmsVarBind* other) {
    if (!other) return false;
    IPmsValue* value = other->get_value();
    // When this side has no value, the other must have none either; the OID test below follows the
    // same rule.
    if (value_ ? !value_->equals(value) : value != nullptr) return false;
    IPmsOid* oid = other->get_oid();
    if (oid_ ? !oid_->equals(oid) : oid != nullptr) return false;
    return status_ == other->get_status();
}

int CPmsVarBind::set_binding(IPmsOid* oid, IPmsValue* value) {
    if (!value) {
        // The NULL value is made before either part is replaced, so a failure here leaves the old
        // parts in place.
        int r = 0;
        value = CreateValue(kTypeNull, &r);
        if (!value) return r;
    }
    set_oid(oid);
    set_value(value);
    return kPmsOk;
}

void CPmsVarBind::take_binding(IPmsOid** oid, IPmsValue** value) {
    if (oid)
        *oid = oid_;
    else if (oid_)
        oid_->destroy();
    if (value)
        *value = value_;
    else if (value_)
        value_->destroy();
    // Both parts now belong to the caller or are gone; left set, they would be destroyed again by
    // the destructor.
    oid_ = nullptr;
    value_ = nullptr;
}

void CPmsVarBind::set_oid(IPmsOid* oid) {
    // Setting the pointer that is already held must not destroy it, or a dangling pointer would be
    // stored.
    if (oid_ && oid_ != oid) oid_->destroy();
    oid_ = oid;
}

void CPmsVarBind::set_value(IPmsValue* value) {
    if (value_ && value_ != value) value_->destroy();
    value_ = value;
}

// Lists.

CPmsVarBindList::~CPmsVarBindList() {
    for (IPmsVarBind* v : items_) v->destroy();
}

bool CPmsVarBindList::make_room() {
    if (items_.size() < items_.capacity()) return true;
    if (AllocationShouldFail()) return false;
    try {
        // Capacity goes from 0 to 16 and then doubles, so a full 16 becomes 32. After a true
        // result one push_back or insert cannot reallocate and so cannot throw.
        items_.reserve(items_.empty() ? 16 : items_.size() * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

IPmsVarBind* CPmsVarBindList::make_binding(IPmsOid* oid, IPmsValue* value, int* result) {
    if (!oid) {
        *result = kPmsBadArgument;
        return nullptr;
    }
    // Room is made before the new binding takes the OID and value, so the caller's push_back or
    // insert cannot fail afterwards and needs no undo.
    if (!make_room()) {
        *result = kPmsNoMemory;
        return nullptr;
    }
    IPmsVarBind* varbind = CreateVarBind(result);
    if (!varbind) return nullptr;
    if ((*result = varbind->set_binding(oid, value)) != 0) {
        // set_binding fails before it stores anything, so this destroys an empty binding.
        varbind->destroy();
        return nullptr;
    }
    return varbind;
}

int CPmsVarBindList::add(IPmsOid* oid, IPmsValue* value) {
    int r = 0;
    IPmsVarBind* varbind = make_binding(oid, value, &r);
    if (varbind) items_.push_back(varbind);
    return r;
}

int CPmsVarBindList::insert(IPmsOid* oid, IPmsValue* value) {
    int r = 0;
    IPmsVarBind* varbind = make_binding(oid, value, &r);
    if (varbind) items_.insert(items_.begin(), varbind);
    return r;
}

int CPmsVarBindList::append(IPmsVarBind* varbind) {
    if (!varbind) return kPmsBadArgument;
    if (!make_room()) return kPmsNoMemory;
    items_.push_back(varbind);
    return kPmsOk;
}

int CPmsVarBindList::prepend(IPmsVarBind* varbind) {
    if (!varbind) return kPmsBadArgument;
    if (!make_room()) return kPmsNoMemory;
    items_.insert(items_.begin(), varbind);
    return kPmsOk;
}

int CPmsVarBindList::remove_at(uint64_t index, IPmsVarBind** out) {
    if (index >= items_.size()) return kPmsBadArgument;
    IPmsVarBind* varbind = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    if (out)
        *out = varbind;
    else
        varbind->destroy();
    return kPmsOk;
}

void CPmsVarBindList::take_first(IPmsOid** oid, IPmsValue** value) {
    // On an empty list neither place is written, so callers must preset them or check the count.
    if (IPmsVarBind* first = pop_first()) {
        first->take_binding(oid, value);
        first->destroy();
    }
}

IPmsVarBind* CPmsVarBindList::pop_first() {
    if (items_.empty()) return nullptr;
    IPmsVarBind* first = items_.front();
    items_.erase(items_.begin());
    return first;
}

bool CPmsVarBindList::equals(IPmsVarBindList* other) {
    if (!other || other->get_count() != items_.size()) return false;
    for (uint64_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->equals(other->get_at(i))) return false;
    return true;
}

IPmsVarBindList* CPmsVarBindList::copy_range(uint64_t start, uint64_t count, int* result) {
    int r = 0;
    // An empty list has no valid start, so even 0 is refused; clone() handles that case itself.
    if (start >= items_.size()) {
        if (result) *result = kPmsBadArgument;
        return nullptr;
    }
    IPmsVarBindList* copy = CreateVarBindList(&r);
    // Ends at the list's end or after count copies: start 3 and count 10 on five bindings copy
    // indexes 3 and 4. A failure nulls copy, which also ends the loop.
    for (uint64_t i = start, copied = 0; copy && i < items_.size() && copied < count; ++i, ++copied) {
        IPmsVarBind* varbind = items_[i]->clone(&r);
        if (varbind && (r = copy->append(varbind)) != 0) varbind->destroy();
        if (r != 0) {
            copy->destroy();
            copy = nullptr;
        }
    }
    if (result) *result = r;
    return copy;
}

IPmsVarBindList* CPmsVarBindList::clone(int* result) {
    if (items_.empty()) return CreateVarBindList(result);
    return copy_range(0, items_.size(), result);
}

IPmsVarBindList* CPmsVarBindList::split_first(uint64_t count, int* result) {
    int r = 0;
    CPmsVarBindList* front = PmNew<CPmsVarBindList>();
    if (!front) r = kPmsNoMemory;
    uint64_t n = count < items_.size() ? count : items_.size();
    if (front && n) {
        if (AllocationShouldFail()) {
            r = kPmsNoMemory;
        } else {
            try {
                // For a moment both lists hold the same pointers. One must let go before either is
                // destroyed, this list on success and front on failure, or bindings would be
                // destroyed twice.
                front->items_.assign(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
            } catch (const std::bad_alloc&) {
                r = kPmsNoMemory;
            }
        }
        if (r == 0)
            items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
        else
            front->items_.clear();
    }
    if (r != 0 && front) {
        front->destroy();
        front = nullptr;
    }
    if (result) *result = r;
    return front;
}

uint64_t CPmsVarBindList::mark_status(int32_t status, int64_t position) {
    // Positions count from 1, so 0 matches no binding. Three bindings and position 2 give 100,
    // status, 100.
    int64_t i = 1;
    for (IPmsVarBind* v : items_) v->set_status(i++ == position ? status : kVarBindStatusOther);
    return items_.size();
}

uint64_t CPmsVarBindList::set_all_status(int32_t status) {
    for (IPmsVarBind* v : items_) v->set_status(status);
    return items_.size();
}

IPmsVarBind* CreateVarBind(int* result) {
    CPmsVarBind* varbind = PmNew<CPmsVarBind>();
    if (result) *result = varbind ? kPmsOk : kPmsNoMemory;
    return varbind;
}

IPmsVarBindList* CreateVarBindList(int* result) {
    CPmsVarBindList* list = PmNew<CPmsVarBindList>();
    if (result) *result = list ? kPmsOk : kPmsNoMemory;
    return list;
}

}  // namespace kelv::pm
