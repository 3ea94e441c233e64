// The fax engine's pointer list.
#include "fax/pointer_list.h"

#include <new>

void linit(lnode** head)
{
    *head = nullptr;
}

int lputend(lnode** head, void* item)
{
    auto* node = new (std::nothrow) lnode{item, nullptr};
    if (!node)
        return 0;
    lnode** tail = head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 1;
}

int lput(lnode** head, void* item)
{
    auto* node = new (std::nothrow) lnode{item, *head};
    if (!node)
        return 0;
    *head = node;
    return 1;
}

int lget(lnode** head, void** item)
{
    lnode* first = *head;
    if (!first)
        return 0;
    *item = first->item;
    *head = first->next;
    delete first;
    return 1;
}

void lfree(lnode** head)
{
    while (lnode* first = *head) {
        *head = first->next;
        delete first;
    }
}
