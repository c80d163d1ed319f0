// CPmsList: the SNMP object model's owning list (packets, PDUs, addresses): a
// circular doubly linked list around a sentinel node, with element traits that
// say what is stored for an element and how a stored element is let go, and
// heap cursors that stay valid while their node is in the list.
#pragma once

#include <cstdint>

#include "printmgmt/base/pm_memory.h"
#include "printmgmt/base/pm_result.h"

namespace kelv::pm {

// A position in a list; ended by destroy (or the list's release_cursor).
class IPmsListCursor {
  public:
    virtual void destroy() = 0;
    virtual ~IPmsListCursor() = default;
};

// Traits of a list that owns its elements: they end through their first operation.
template <class Element>
struct OwningTraits {
    Element* acquire(Element* element) { return element; }
    void release(Element* element) { element->destroy(); }
};

template <class Element, class Traits = OwningTraits<Element>>
class CPmsList {
    struct Node {
        Node* next;
        Node* previous;
        Element* element;
    };
    class Cursor final : public IPmsListCursor {
      public:
        explicit Cursor(Node* n) : node(n) {}
        void destroy() override { delete this; }
        Node* node;
    };

  public:
    CPmsList() { sentinel_.next = sentinel_.previous = &sentinel_; }
    ~CPmsList() { clear(); }
    CPmsList(const CPmsList&) = delete;
    CPmsList& operator=(const CPmsList&) = delete;

    [[nodiscard]] int push_front(Element* element) { return insert_after(&sentinel_, element); }
    [[nodiscard]] int push_back(Element* element) { return insert_after(sentinel_.previous, element); }
    void remove_first() { remove(sentinel_.next); }
    void remove_last() { remove(sentinel_.previous); }
    void clear() {
        while (count_ > 0) remove_first();
    }
    uint64_t get_count() const { return count_; }
    IPmsListCursor* new_cursor(int* result) {
        Cursor* cursor = PmNew<Cursor>(sentinel_.next);
        if (result) *result = cursor ? 0 : kPmNoMemory;
        return cursor;
    }
    void rewind_cursor(IPmsListCursor* cursor) {
        if (cursor) static_cast<Cursor*>(cursor)->node = sentinel_.next;
    }
    void release_cursor(IPmsListCursor* cursor) {
        if (cursor) cursor->destroy();
    }
    Element* get_at_cursor(IPmsListCursor* cursor) {
        if (!cursor) return nullptr;
        Node* node = static_cast<Cursor*>(cursor)->node;
        return node == &sentinel_ ? nullptr : node->element;
    }
    void advance_cursor(IPmsListCursor* cursor) {
        if (cursor && static_cast<Cursor*>(cursor)->node != &sentinel_)
            static_cast<Cursor*>(cursor)->node = static_cast<Cursor*>(cursor)->node->next;
    }
    // Unlinks the cursor's node and moves to the next; the element is the caller's.
    void erase_at_cursor(IPmsListCursor* cursor) {
        if (!cursor || count_ == 0) return;
        Node* node = static_cast<Cursor*>(cursor)->node;
        if (node == &sentinel_) return;
        static_cast<Cursor*>(cursor)->node = node->next;
        unlink(node);
    }
    Traits& get_traits() { return traits_; }
    void destroy() { delete this; }

  private:
    int insert_after(Node* where, Element* element) {
        if (!element) return kPmBadArgument;
        Element* stored = traits_.acquire(element);
        if (!stored) return kPmNoMemory;
        Node* node = PmNew<Node>();
        if (!node) return kPmNoMemory;
        node->element = stored;
        node->previous = where;
        node->next = where->next;
        where->next->previous = node;
        where->next = node;
        ++count_;
        return 0;
    }
    void unlink(Node* node) {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        delete node;
        --count_;
    }
    void remove(Node* node) {
        if (node == &sentinel_) return;
        Element* element = node->element;
        unlink(node);
        traits_.release(element);
    }

    Node sentinel_{};
    uint64_t count_ = 0;
    Traits traits_;
};

}  // namespace kelv::pm
