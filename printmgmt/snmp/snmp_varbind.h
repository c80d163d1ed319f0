// Variable bindings (an OID with its value) and the ordered lists of them that a
// PDU carries. Lists own their bindings; take and pop hand them out. An operation
// that fails leaves what it was given with the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "printmgmt/snmp/snmp_value.h"

namespace kelv::pm {

// The status every other binding gets when one binding of a response failed.
constexpr int32_t kVarBindStatusOther = 100;

class IPmsVarBind {
  public:
    virtual void destroy() = 0;
    virtual IPmsVarBind* clone(int* result) = 0;
    virtual bool equals(IPmsVarBind* other) = 0;
    // Takes both; a null value becomes a NULL value.
    [[nodiscard]] virtual int set_binding(IPmsOid* oid, IPmsValue* value) = 0;
    [[nodiscard]] virtual int assign_binding(IPmsOid* oid, IPmsValue* value) = 0;
    // Hands both out; a null place destroys that part.
    virtual void take_binding(IPmsOid** oid, IPmsValue** value) = 0;
    virtual void set_oid(IPmsOid* oid) = 0;
    virtual void set_value(IPmsValue* value) = 0;
    virtual IPmsOid* get_oid() = 0;
    virtual IPmsValue* get_value() = 0;
    virtual int32_t get_status() = 0;
    virtual void set_status(int32_t status) = 0;

  protected:
    virtual ~IPmsVarBind() = default;
};

class IPmsVarBindList {
  public:
    virtual void destroy() = 0;
    virtual IPmsVarBindList* clone(int* result) = 0;
    virtual bool equals(IPmsVarBindList* other) = 0;
    virtual uint64_t get_count() = 0;
    [[nodiscard]] virtual int add(IPmsOid* oid, IPmsValue* value) = 0;
    [[nodiscard]] virtual int append(IPmsVarBind* varbind) = 0;
    [[nodiscard]] virtual int insert(IPmsOid* oid, IPmsValue* value) = 0;
    [[nodiscard]] virtual int prepend(IPmsVarBind* varbind) = 0;
    [[nodiscard]] virtual int remove_at(uint64_t index, IPmsVarBind** out) = 0;
    virtual void take_first(IPmsOid** oid, IPmsValue** value) = 0;
    virtual IPmsVarBind* pop_first() = 0;
    virtual IPmsVarBind* get_at(uint64_t index) = 0;
    virtual IPmsVarBindList* copy_range(uint64_t start, uint64_t count, int* result) = 0;
    // Moves the first min(n, count) bindings into a new list.
    virtual IPmsVarBindList* split_first(uint64_t count, int* result) = 0;
    // The binding at the 1-based position gets `status`, every other one 100.
    virtual uint64_t mark_status(int32_t status, int64_t position) = 0;
    virtual uint64_t set_all_status(int32_t status) = 0;

  protected:
    virtual ~IPmsVarBindList() = default;
};

class CPmsVarBind final : public IPmsVarBind {
  public:
    void destroy() override { delete this; }
    IPmsVarBind* clone(int* result) override;
    bool equals(IPmsVarBind* other) override;
    int set_binding(IPmsOid* oid, IPmsValue* value) override;
    int assign_binding(IPmsOid* oid, IPmsValue* value) override { return set_binding(oid, value); }
    void take_binding(IPmsOid** oid, IPmsValue** value) override;
    void set_oid(IPmsOid* oid) override;
    void set_value(IPmsValue* value) override;
    IPmsOid* get_oid() override { return oid_; }
    IPmsValue* get_value() override { return value_; }
    int32_t get_status() override { return status_; }
    void set_status(int32_t status) override { status_ = status; }

    CPmsVarBind() = default;
    ~CPmsVarBind() override;

  private:
    IPmsOid* oid_ = nullptr;
    IPmsValue* value_ = nullptr;
    int32_t status_ = 0;
};

class CPmsVarBindList final : public IPmsVarBindList {
  public:
    void destroy() override { delete this; }
    IPmsVarBindList* clone(int* result) override;
    bool equals(IPmsVarBindList* other) override;
    uint64_t get_count() override { return items_.size(); }
    int add(IPmsOid* oid, IPmsValue* value) override;
    int append(IPmsVarBind* varbind) override;
    int insert(IPmsOid* oid, IPmsValue* value) override;
    int prepend(IPmsVarBind* varbind) override;
    int remove_at(uint64_t index, IPmsVarBind** out) override;
    void take_first(IPmsOid** oid, IPmsValue** value) override;
    IPmsVarBind* pop_first() override;
    IPmsVarBind* get_at(uint64_t index) override { return index < items_.size() ? items_[index] : nullptr; }
    IPmsVarBindList* copy_range(uint64_t start, uint64_t count, int* result) override;
    IPmsVarBindList* split_first(uint64_t count, int* result) override;
    uint64_t mark_status(int32_t status, int64_t position) override;
    uint64_t set_all_status(int32_t status) override;

    CPmsVarBindList() = default;
    ~CPmsVarBindList() override;

  private:
    // Room for one more binding; false when memory runs out.
    bool make_room();
    IPmsVarBind* make_binding(IPmsOid* oid, IPmsValue* value, int* result);

    std::vector<IPmsVarBind*> items_;  // owned
};

IPmsVarBind* CreateVarBind(int* result);
IPmsVarBindList* CreateVarBindList(int* result);

}  // namespace kelv::pm
