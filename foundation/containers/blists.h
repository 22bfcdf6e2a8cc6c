#pragma once

#include <algorithm>
#include <climits>
#include <new>
#include <utility>

namespace Tr {

/** A growable array of items that does not own what its items point to.

    Users read `count` and `items[i]` directly; `indexOfItem`, `addItemOnce` and
    `removeItemOnce` below search. The array grows on `add` to 16 slots, then doubles; it
    never shrinks on its own. Records held by value live in slots that are made with the
    array, assigned into and destroyed with it; items that shift or move to a new array are
    moved, not copied (a text then costs a pointer move, not a share taken and dropped).

    The operations are virtual so that a derived list is handled through its base.

    Not copyable (an owning copy would delete its items twice). No lock of its own: a list
    shared between threads is guarded by its owner's lock. */
template <class T>
class BList {
public:
    T* items = nullptr; ///< slots 0 .. count-1 hold the items; null while the capacity is 0
    int count = 0;      ///< number of items held
    int capacity = 0;   ///< number of slots of the array

    BList() = default;
    BList(const BList&) = delete;
    BList& operator=(const BList&) = delete;

    /** Frees the array; the items themselves are untouched. */
    virtual ~BList() { delete[] items; }

    /** Stores the item in a slot; the index must lie in 0 .. count-1 (not tested). */
    virtual void setItem(int index, const T& item) { items[index] = item; }

    /** Sets the count to 0 and keeps the array. */
    virtual void clear() { count = 0; }

    /** Sets the count to 0, then resizes the array to max(newCapacity, 0) slots. */
    virtual void clear(int newCapacity)
    {
        count = 0;
        setCapacity(newCapacity, 0);
    }

    /** Appends the item after the last one, growing the array when it is full.
        Returns the new count. */
    virtual int add(const T& item)
    {
        if (count == capacity) {
            // The item may live in the array that growing frees.
            T keep(item);
            grow();
            items[count] = std::move(keep);
        } else {
            items[count] = item;
        }
        return ++count;
    }

    /** Removes the item at the index and moves the later ones forward. Returns 0 and changes
        nothing for an index outside 0 .. count-1 (-1 included), else 1. The freed last slot
        keeps its old value, or what moving left of it (the empty text for a text). */
    virtual int remove(int index)
    {
        if (index < 0 || index >= count)
            return 0;
        for (int i = index + 1; i < count; ++i)
            items[i - 1] = std::move(items[i]);
        --count;
        return 1;
    }

    /** Resizes the array to max(newCapacity, 0) slots: a count above that is cut to it; with
        keep the first count items are carried over, without it the list is emptied. No change
        when the size is already that; capacity 0 frees the array. */
    virtual void setCapacity(int newCapacity, int keep)
    {
        const int n = std::max(newCapacity, 0);
        if (n == capacity)
            return;
        T* fresh = n > 0 ? new T[n]() : nullptr;
        if (count > n)
            count = n;
        if (keep) {
            for (int i = 0; i < count; ++i)
                fresh[i] = std::move(items[i]);
        } else {
            count = 0;
        }
        delete[] items;
        items = fresh;
        capacity = n;
    }

protected:
    void grow()
    {
        if (count == 0) {
            setCapacity(16, 0);
        } else {
            if (count > INT_MAX / 2)
                throw std::bad_alloc();
            setCapacity(2 * count, 1);
        }
    }
};

/** The same array for pointer items, owning them: an item is deleted (through its virtual
    destructor) when it is removed, replaced, cleared, cut off by a resize, or when the list is
    destroyed. Null slots are skipped. `steal` hands an item back without deleting it.

    An item's destructor may change the list: every deleting operation takes the item out of
    its slot before deleting it, so such a destructor never deletes it a second time. */
/** The first index holding the item, or -1. */
template <class T>
int indexOfItem(const BList<T>& list, const T& item)
{
    for (int i = 0; i < list.count; ++i)
        if (list.items[i] == item)
            return i;
    return -1;
}

/** Appends the item unless the list holds it already (listener lists hold each listener
    once). True when it was added. */
template <class T>
bool addItemOnce(BList<T>& list, const T& item)
{
    if (indexOfItem(list, item) >= 0)
        return false;
    list.add(item);
    return true;
}

/** Removes the first slot holding the item; true when there was one. */
template <class T>
bool removeItemOnce(BList<T>& list, const T& item)
{
    return list.remove(indexOfItem(list, item)) != 0;
}

template <class T>
class BOwnedList : public BList<T> {
public:
    using BList<T>::items;
    using BList<T>::count;
    using BList<T>::capacity;

    BOwnedList() = default;

    /** Deletes every item, first to last, then frees the array. */
    ~BOwnedList() override { deleteAll(); }

    /** Deletes the item held in the slot unless it is the same object, then stores the new
        one. The index must lie in 0 .. count-1. */
    void setItem(int index, const T& item) override
    {
        T old = items[index];
        T fresh = item;
        items[index] = fresh;
        if (old != fresh)
            delete old;
    }

    /** Deletes every item, sets the count to 0 and keeps the array. */
    void clear() override { deleteAll(); }

    /** Deletes every item, sets the count to 0, then resizes the array to max(newCapacity, 0)
        slots without copying (no change when the size is already that). */
    void clear(int newCapacity) override
    {
        deleteAll();
        BList<T>::setCapacity(newCapacity, 0);
    }

    /** Deletes the item at the index and moves the later ones forward. Returns 0 for an index
        outside 0 .. count-1, and also when the item's destructor shrank the list so that the
        index is no longer inside it (nothing is moved then); else 1. */
    int remove(int index) override
    {
        if (index < 0 || index >= count)
            return 0;
        T old = items[index];
        items[index] = nullptr;
        delete old;
        if (index >= count)
            return 0;
        return BList<T>::remove(index);
    }

    /** Resizes as the base does. With keep, the items cut off are removed and deleted first,
        last first; without keep every item is deleted and the count becomes 0. */
    void setCapacity(int newCapacity, int keep) override
    {
        const int n = std::max(newCapacity, 0);
        if (keep) {
            // Only slots below the count hold items; later slots keep stale values.
            for (int i = capacity - 1; i >= n; --i)
                remove(i);
        } else {
            deleteAll();
        }
        BList<T>::setCapacity(n, keep);
    }

    /** Takes the item at the index out without deleting it and returns it. Null when the index
        is outside 0 .. count-1 or the slot holds null (the null slot then stays). */
    virtual T steal(int index)
    {
        if (index < 0 || index >= count || items[index] == nullptr)
            return nullptr;
        T item = items[index];
        BList<T>::remove(index);
        return item;
    }

    /** Takes the first slot holding the item out without deleting it and returns the item;
        null when it is not in the list or is null. */
    virtual T steal(const T& item)
    {
        const int index = find(item);
        return index < 0 ? nullptr : steal(index);
    }

    /** Removes and deletes the first slot holding the item. 0 when none, else 1. */
    virtual int remove(const T& item)
    {
        const int index = find(item);
        if (index < 0)
            return 0;
        remove(index);
        return 1;
    }

private:
    int find(T item) const
    {
        for (int i = 0; i < count; ++i)
            if (items[i] == item)
                return i;
        return -1;
    }

    void deleteAll()
    {
        // The count is cut first so that an item's destructor that removes itself finds
        // nothing to delete.
        const int n = count;
        count = 0;
        for (int i = 0; i < n; ++i) {
            T old = items[i];
            items[i] = nullptr;
            delete old;
        }
    }
};

} // namespace Tr
