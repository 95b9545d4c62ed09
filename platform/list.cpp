/*
 * Keeps a doubly linked list threaded through the callers' own records, with a hash set beside it
 * that says which records are in. The public calls check their arguments, take the list's lock and
 * test membership. Adding ends in LinkBetween and removing ends in Unlink, so the chain, the two
 * ends, the set and the count change together under one lock.
 */
#include "platform/list.h"

#include <new>
#include <unordered_set>

#include "platform/os_sync.h"

struct d_List {
  KQCriticalSection lock;
  d_ListLink* head = nullptr;
  d_ListLink* tail = nullptr;
  uint32_t count = 0;
  // Membership is the list's own record: a record's link words are only written by the list, never read
  // before it was added, so a caller need not clear them first.
  std::unordered_set<d_ListLink*> members;
};

namespace {

// Works only because the link is the first thing in the record: the record's address is also the
// link's address.
d_ListLink* Link(void* record) { return static_cast<d_ListLink*>(record); }

// Links `item` between `before` and `after` (either may be null at an end).
void LinkBetween(d_List* list, d_ListLink* before, d_ListLink* after, d_ListLink* item) {
  item->prev = before;
  item->next = after;
  item->owner = list;
  // The insertion may allocate and throw. It comes before the neighbours, the ends and the count
  // are touched, so a throw leaves the chain as it was.
  list->members.insert(item);
  if (before)
    before->next = item;
  else
    list->head = item;
  if (after)
    after->prev = item;
  else
    list->tail = item;
  ++list->count;
}

// Reads the item's links, so the caller must hold the lock and know that the item is a member.
void Unlink(d_List* list, d_ListLink* item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    list->head = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    list->tail = item->prev;
  item->next = item->prev = nullptr;
  item->owner = nullptr;
  list->members.erase(item);
  --list->count;
}

// Looks up the address without reading through it, so a stale or uninitialised record can be asked
// about.
bool Contains(d_List* list, void* record) { return list->members.count(Link(record)) != 0; }

}  // namespace

d_List* d_ListInit() {
  auto* list = new (std::nothrow) d_List;
  if (list) kqOSInitializeCriticalSection(&list->lock);
  return list;
}

void d_ListClose(d_List* list) {
  if (!list) return;
  kqOSEnterCriticalSection(&list->lock);
  while (list->head) Unlink(list, list->head);
  // The lock must be left before it is deleted. No other thread may still be using the list at
  // this point.
  kqOSLeaveCriticalSection(&list->lock);
  kqOSDeleteCriticalSection(&list->lock);
  delete list;
}

uint32_t d_ListAddHead(d_List* list, void* record) { return d_ListInsert(list, nullptr, record); }

uint32_t d_ListAddTail(d_List* list, void* record) { return d_ListInsertAt(list, nullptr, record); }

uint32_t d_ListInsert(d_List* list, void* position, void* record) {
  if (!list || !record) return 0;
  KQLock lock(&list->lock);
  if (Contains(list, record)) return 0;
  d_ListLink* after_this = position ? Link(position) : nullptr;
  if (after_this && !Contains(list, after_this)) return 0;
  // In a list A, B with position A, the record goes between A and A's next, B. With a null
  // position it goes between nothing and the old head, which is also null when the list is empty.
  LinkBetween(list, after_this, after_this ? after_this->next : list->head, Link(record));
  return 1;
}

uint32_t d_ListInsertAt(d_List* list, void* position, void* record) {
  if (!list || !record) return 0;
  KQLock lock(&list->lock);
  if (Contains(list, record)) return 0;
  d_ListLink* before_this = position ? Link(position) : nullptr;
  if (before_this && !Contains(list, before_this)) return 0;
  // The mirror of d_ListInsert: in A, B with position B the record goes between B's prev, A, and
  // B.
  LinkBetween(list, before_this ? before_this->prev : list->tail, before_this, Link(record));
  return 1;
}

void* d_ListRemove(d_List* list, void* record) {
  if (!list || !record) return nullptr;
  KQLock lock(&list->lock);
  if (!Contains(list, record)) return nullptr;
  Unlink(list, Link(record));
  return record;
}

void* d_ListRemoveHead(d_List* list) {
  if (!list) return nullptr;
  KQLock lock(&list->lock);
  d_ListLink* item = list->head;
  if (item) Unlink(list, item);
  return item;
}

void* d_ListRemoveTail(d_List* list) {
  if (!list) return nullptr;
  KQLock lock(&list->lock);
  d_ListLink* item = list->tail;
  if (item) Unlink(list, item);
  return item;
}

void* d_ListHead(d_List* list) {
  if (!list) return nullptr;
  KQLock lock(&list->lock);
  // The lock is released on return. A caller that goes on to use the record while other threads
  // may remove it needs d_ListLock around both steps.
  return list->head;
}

void* d_ListTail(d_List* list) {
  if (!list) return nullptr;
  KQLock lock(&list->lock);
  return list->tail;
}

void* d_ListNext(d_List* list, void* record) {
  if (!list || !record) return nullptr;
  KQLock lock(&list->lock);
  // A record already removed gives null, which looks like the end of the list. A loop that removes
  // as it walks must fetch the next record first.
  return Contains(list, record) ? Link(record)->next : nullptr;
}

void* d_ListPrev(d_List* list, void* record) {
  if (!list || !record) return nullptr;
  KQLock lock(&list->lock);
  return Contains(list, record) ? Link(record)->prev : nullptr;
}

uint32_t d_ListCount(d_List* list) {
  if (!list) return 0;
  KQLock lock(&list->lock);
  return list->count;
}

void d_ListLock(d_List* list) {
  if (list) kqOSEnterCriticalSection(&list->lock);
}

void d_ListUnLock(d_List* list) {
  if (list) kqOSLeaveCriticalSection(&list->lock);
}
