// A singly linked list of pointers used as a first-in first-out queue.
#pragma once

// The list holds the pointers, not the items: owners free the items, normally
// while draining the list with lget. Used by one thread only; no lock.
struct lnode {
    void* item;
    lnode* next;
};

// Makes the list empty (head becomes null).
void linit(lnode** head);
// Appends at the tail; 1, or 0 (list unchanged) when no node can be allocated.
int lputend(lnode** head, void* item);
// Inserts at the front; 1 or 0 as lputend.
int lput(lnode** head, void* item);
// Removes the first item into *item and returns 1; 0 (item untouched) when empty.
int lget(lnode** head, void** item);
// Frees every node and empties the list; the items are not touched.
void lfree(lnode** head);
