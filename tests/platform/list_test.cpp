/*
 * Tests an intrusive doubly linked list: the links live inside the caller's records, so adding one
 * stores its address and the caller keeps the memory alive. Operations take the list as well as
 * the record, which lets them refuse a record that is already linked or return null for one that
 * is not a member. The tests follow the order through adds and removes, start from uncleared
 * memory, and then use the list from several threads. Closing the list unlinks the records that
 * remain.
 */
#include "platform/list.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Item {
  // The link has to stay the first member: the list hands back the record's address as void*, and
  // the same address serves as link and as Item.
  d_ListLink link;  // the first 24 bytes belong to the list
  int value;
};

std::vector<int> Values(d_List* list) {
  std::vector<int> out;
  for (void* p = d_ListHead(list); p; p = d_ListNext(list, p)) out.push_back(static_cast<Item*>(p)->value);
  return out;
}

TEST(List, AddInsertRemoveKeepOrder) {
  d_List* list = d_ListInit();
  // The order grows as b, then a b, a b d, a b c d and finally e a b c d, which reads 5 1 2 3 4.
  Item a{{}, 1}, b{{}, 2}, c{{}, 3}, d{{}, 4}, e{{}, 5};
  EXPECT_TRUE(d_ListAddTail(list, &b));
  EXPECT_TRUE(d_ListAddHead(list, &a));
  EXPECT_TRUE(d_ListAddTail(list, &d));
  EXPECT_TRUE(d_ListInsert(list, &b, &c));    // after b
  EXPECT_TRUE(d_ListInsertAt(list, &a, &e));  // before a
  EXPECT_EQ(Values(list), (std::vector<int>{5, 1, 2, 3, 4}));
  EXPECT_EQ(d_ListCount(list), 5u);
  EXPECT_FALSE(d_ListAddTail(list, &c)) << "a record already in a list is refused";
  EXPECT_EQ(d_ListRemove(list, &b), &b);
  EXPECT_EQ(d_ListRemove(list, &b), nullptr) << "not in the list any more";
  EXPECT_EQ(d_ListRemoveHead(list), &e);
  EXPECT_EQ(d_ListRemoveTail(list), &d);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  EXPECT_EQ(d_ListTail(list), &c);
  EXPECT_EQ(d_ListPrev(list, &c), &a);
  d_ListClose(list);
  // The record a lives on this stack and outlasts the list, so its owner must not go on pointing
  // to a closed one.
  EXPECT_EQ(a.link.owner, nullptr) << "closing unlinks what was left";
}

TEST(List, RecordsNeedNotBeClearedBeforeTheyAreAdded) {
  // Records from memory the caller never cleared: their link words hold whatever was there.
  alignas(Item) unsigned char raw[3][sizeof(Item)];
  // The fill leaves the owner word non-null, so a list that took any non-null owner for "already
  // linked" would refuse these records.
  std::memset(raw, 0xA5, sizeof raw);
  d_List* list = d_ListInit();
  Item* items[3];
  for (int i = 0; i < 3; ++i) {
    items[i] = reinterpret_cast<Item*>(raw[i]);
    items[i]->value = i + 1;
  }
  EXPECT_EQ(d_ListRemove(list, items[0]), nullptr) << "a record never added is not in the list";
  EXPECT_EQ(d_ListNext(list, items[0]), nullptr);
  EXPECT_TRUE(d_ListAddTail(list, items[0]));
  EXPECT_TRUE(d_ListAddHead(list, items[1]));
  // The order is now items 1, 0, 2, with values 2 1 3. Taking item 0 out and adding it at the tail
  // gives 2 3 1.
  EXPECT_TRUE(d_ListInsert(list, items[0], items[2]));
  EXPECT_EQ(Values(list), (std::vector<int>{2, 1, 3}));
  EXPECT_FALSE(d_ListAddTail(list, items[0])) << "a record already in this list is refused";
  EXPECT_EQ(d_ListRemove(list, items[0]), items[0]);
  EXPECT_TRUE(d_ListAddTail(list, items[0])) << "a removed record can come back";
  EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 1}));
  d_ListClose(list);
}

TEST(List, KeepsOrderUnderConcurrentUse) {
  d_List* list = d_ListInit();
  constexpr int kThreads = 8, kPerThread = 2000;
  // The vectors get their full size before a thread starts and are not resized later; the list
  // holds addresses into them, which a reallocation would leave dangling.
  std::vector<std::vector<Item>> items(kThreads, std::vector<Item>(kPerThread));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        items[t][i].value = t * kPerThread + i;
        d_ListAddTail(list, &items[t][i]);
        // At steps 2, 5, 8 and so on the record before is removed, so positions with remainder 1
        // disappear while other threads are adding.
        if (i % 3 == 2) d_ListRemove(list, &items[t][i - 1]);
      }
    });
  for (auto& t : threads) t.join();
  // Each thread removes 2000 / 3 = 666 records and keeps 1334, which makes 10672 for eight
  // threads.
  EXPECT_EQ(d_ListCount(list), static_cast<uint32_t>(kThreads * (kPerThread - kPerThread / 3)));
  // Each thread's surviving records stay in the order that thread added them.
  std::vector<int> last(kThreads, -1);
  uint32_t walked = 0;
  for (void* p = d_ListHead(list); p; p = d_ListNext(list, p), ++walked) {
    int v = static_cast<Item*>(p)->value;
    // The value gives back its thread and position: 4005 is thread 2, position 5. Threads
    // interleave freely, so order is only compared within one thread.
    int t = v / kPerThread;
    EXPECT_GT(v, last[t]);
    // Position 1999 has remainder 1 too, but the step that would have removed it, 2000, is never
    // reached.
    if (v % kPerThread != kPerThread - 1) {
      EXPECT_NE(v % kPerThread % 3, 1) << "removed records are gone";
    }
    last[t] = v;
  }
  EXPECT_EQ(walked, d_ListCount(list));
  d_ListClose(list);
}

TEST(List, LockHoldsAcrossSeveralOperations) {
  d_List* list = d_ListInit();
  Item a{{}, 1};
  d_ListLock(list);
  d_ListAddTail(list, &a);  // re-entrant: the holder may still use the list
  EXPECT_EQ(d_ListCount(list), 1u);
  d_ListUnLock(list);
  d_ListClose(list);
}

}  // namespace
