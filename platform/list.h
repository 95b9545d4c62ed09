// The intrusive list of the utility layer: a doubly linked list of caller records, each of which gives
// its first 24 bytes (a d_ListLink) to the list. Every operation takes the list's own lock; d_ListLock and
// d_ListUnLock hold it across several (it is re-entrant). The caller allocates and frees the records.
#pragma once
#include <cstdint>

struct d_List;

// The first 24 bytes of every record kept in a d_List.
struct d_ListLink {
  d_ListLink* next;
  d_ListLink* prev;
  d_List* owner;  // the list holding the record, or null
};
static_assert(sizeof(d_ListLink) == 24, "a list record gives the list its first 24 bytes");

d_List* d_ListInit();
// Frees the list itself; records still in it are left to the caller (they are unlinked first).
void d_ListClose(d_List* list);

// The adding operations return non-zero on success and refuse (0) a null record or one already in this
// list. The list writes a record's link words on add and never reads them before, so a new record's first
// 24 bytes need not be cleared; a record must not be added to a second list while it is in one.
uint32_t d_ListAddHead(d_List* list, void* record);
uint32_t d_ListAddTail(d_List* list, void* record);
// After `position` (a record of this list); a null position adds at the head.
uint32_t d_ListInsert(d_List* list, void* position, void* record);
// Before `position`; a null position adds at the tail.
uint32_t d_ListInsertAt(d_List* list, void* position, void* record);

// The removing operations return the record, or null when there is none (or it is not in this list).
void* d_ListRemove(d_List* list, void* record);
void* d_ListRemoveHead(d_List* list);
void* d_ListRemoveTail(d_List* list);

void* d_ListHead(d_List* list);
void* d_ListTail(d_List* list);
void* d_ListNext(d_List* list, void* record);
void* d_ListPrev(d_List* list, void* record);
uint32_t d_ListCount(d_List* list);

void d_ListLock(d_List* list);
void d_ListUnLock(d_List* list);
