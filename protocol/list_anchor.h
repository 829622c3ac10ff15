#pragma once
// A small intrusive doubly linked list. Items keep the order of their creation, know their
// position, and unlink themselves when destroyed; the list owns them and destroys each as
// its own derived kind (hence the virtual destructor).

#include <cstdint>
#include <memory>
#include <utility>

class TListAnchor;

class MyTListItem {
public:
    explicit MyTListItem(TListAnchor& list);  // appends this item at the end of the list
    virtual ~MyTListItem();                   // unlinks this item and renumbers the rest
    MyTListItem(const MyTListItem&) = delete;
    MyTListItem& operator=(const MyTListItem&) = delete;

    int32_t index = 0;
    MyTListItem* prev = nullptr;
    MyTListItem* next = nullptr;
    TListAnchor* anchor = nullptr;
};

class TListAnchor {
public:
    TListAnchor() = default;
    ~TListAnchor();  // clear
    TListAnchor(const TListAnchor&) = delete;
    TListAnchor& operator=(const TListAnchor&) = delete;

    // Destroys every item, oldest first, each as its own kind; linear in their number.
    void clear();

    MyTListItem* first = nullptr;
    MyTListItem* last = nullptr;
    int32_t count = 0;
};

// Creates an item of kind T (constructed from the list and args) at the end of the list.
// The item links itself in; from then on the list owns it.
template <typename T, typename... Args>
T& tlist_append(TListAnchor& list, Args&&... args) {
    return *std::make_unique<T>(list, std::forward<Args>(args)...).release();
}

// Destroys one item of a list as its own kind; its destructor unlinks it.
void tlist_destroy(MyTListItem& item);
