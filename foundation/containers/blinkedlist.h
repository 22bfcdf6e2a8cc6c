#pragma once

namespace Tr {

/** Intrusive linked lists. T is a pointer to a record that carries its own `next` field of
    type T; the lists link records through it and never allocate. They own nothing: the
    destructors leave the records alone. No lock of their own: the owner guards them. */

/** First in, first out. */
template <class T>
class BLinkedListQueue {
public:
    T head = nullptr;
    T tail = nullptr;
    int count = 0;

    BLinkedListQueue() = default;
    BLinkedListQueue(const BLinkedListQueue&) = delete;
    BLinkedListQueue& operator=(const BLinkedListQueue&) = delete;
    virtual ~BLinkedListQueue() = default;

    /** Links the record behind the tail. */
    void push(T item)
    {
        item->next = nullptr;
        if (tail)
            tail->next = item;
        else
            head = item;
        tail = item;
        ++count;
    }

    /** Takes the head, with its `next` cleared; null when the queue is empty. */
    T pop()
    {
        T item = head;
        if (!item)
            return nullptr;
        head = item->next;
        if (!head)
            tail = nullptr;
        item->next = nullptr;
        --count;
        return item;
    }
};

/** Last in, first out. */
template <class T>
class BLinkedListStack {
public:
    T head = nullptr;
    int count = 0;

    BLinkedListStack() = default;
    BLinkedListStack(const BLinkedListStack&) = delete;
    BLinkedListStack& operator=(const BLinkedListStack&) = delete;
    virtual ~BLinkedListStack() = default;

    /** Puts the record on top. */
    void push(T item)
    {
        item->next = head;
        head = item;
        ++count;
    }

    /** Pushes n contiguous records (first[0] .. first[n-1]) at once, chained in array order:
        first[0] ends up on top. Nothing happens for n < 1. */
    void pushBlock(T first, int n)
    {
        if (n < 1)
            return;
        for (int i = 0; i + 1 < n; ++i)
            first[i].next = &first[i + 1];
        first[n - 1].next = head;
        head = first;
        count += n;
    }

    /** Takes the top record, with its `next` cleared; null when the stack is empty. */
    T pop()
    {
        T item = head;
        if (!item)
            return nullptr;
        head = item->next;
        item->next = nullptr;
        --count;
        return item;
    }
};

/** Ascending by the owner's comparer; records with equal keys keep their insertion order. */
template <class T>
class BLinkedListSorted {
public:
    /** Orders two records: greater than 0 when a belongs after b. */
    class Compare {
    public:
        virtual ~Compare() = default;
        virtual int compare(T a, T b) = 0;
    };

    T head = nullptr;
    int count = 0;
    Compare* comparer = nullptr;

    explicit BLinkedListSorted(Compare* c) : comparer(c) {}
    BLinkedListSorted(const BLinkedListSorted&) = delete;
    BLinkedListSorted& operator=(const BLinkedListSorted&) = delete;
    virtual ~BLinkedListSorted() = default;

    /** Places the record after the last record e for which compare(e, item) <= 0; it becomes
        the head when the head compares greater than 0 (or the list is empty). */
    void insert(T item)
    {
        if (!head || comparer->compare(head, item) > 0) {
            item->next = head;
            head = item;
        } else {
            T at = head;
            while (at->next && comparer->compare(at->next, item) <= 0)
                at = at->next;
            item->next = at->next;
            at->next = item;
        }
        ++count;
    }

    /** Takes the head, with its `next` cleared; null when the list is empty. */
    T pop()
    {
        T item = head;
        if (!item)
            return nullptr;
        head = item->next;
        item->next = nullptr;
        --count;
        return item;
    }
};

} // namespace Tr
