#include "protocol/list_anchor.h"

MyTListItem::MyTListItem(TListAnchor& list) : index(list.count), prev(list.last), next(nullptr), anchor(&list) {
    if (list.last)
        list.last->next = this;
    else
        list.first = this;
    list.last = this;
    ++list.count;
}

MyTListItem::~MyTListItem() {
    if (!anchor) return;  // taken out by clear, which unlinked the whole chain at once
    TListAnchor& list = *anchor;
    if (!prev && !next) {
        list.first = nullptr;
        list.last = nullptr;
        list.count = 0;
    } else {
        if (prev)
            prev->next = next;
        else
            list.first = next;
        if (next)
            next->prev = prev;
        else
            list.last = prev;
        --list.count;
    }
    // The items before this one keep their positions; only the rest move up by one.
    int32_t i = index;
    for (MyTListItem* item = next; item; item = item->next)
        item->index = i++;
}

TListAnchor::~TListAnchor() { clear(); }

void TListAnchor::clear() {
    // Destroying the first item until none is left would renumber the rest each time,
    // quadratic in the length. The chain is taken out whole instead, and each item is
    // destroyed on its own, oldest first: the list is empty and valid from the start.
    MyTListItem* item = first;
    first = nullptr;
    last = nullptr;
    count = 0;
    while (item) {
        MyTListItem* const following = item->next;
        item->prev = nullptr;
        item->next = nullptr;
        item->anchor = nullptr;
        tlist_destroy(*item);
        item = following;
    }
}

void tlist_destroy(MyTListItem& item) {
    // Items are created by tlist_append, each its own heap block owned by its list.
    std::unique_ptr<MyTListItem> owned(&item);
}
