/*
 * Keeps an intrusive doubly linked list: an item joins at the tail when constructed and unlinks
 * itself when destroyed, after which the remaining items are renumbered from 0. The anchor's
 * first, last and count thus follow the items' lifetimes.
 */
#include "protocol/tlist.h"

MyTListItem::MyTListItem(TListAnchor& list)
    : index(list.count), prev(list.last), next(nullptr), anchor(&list) {
    if (list.last)
        list.last->next = this;
    else
        list.first = this;
    list.last = this;
    ++list.count;
}

MyTListItem::~MyTListItem() {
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
    int32_t i = 0;
    for (MyTListItem* item = list.first; item; item = item->next) item->index = i++;
}

TListAnchor::~TListAnchor() { clear(); }

// Ends because each destroyed item moves first on to its successor, or to null after the last.
void TListAnchor::clear() {
    while (first) tlist_destroy(*first);
}

void tlist_destroy(MyTListItem& item) {
    // Items are created by tlist_append, each its own heap block owned by its list.
    std::unique_ptr<MyTListItem> owned(&item);
}
