// RingQueue: a fixed-capacity FIFO of pointers with its own lock.
//
// Null pointers are never stored: 0 from queue_put means "full", from
// queue_get and the peeks "empty". Every operation on a null queue does
// nothing and returns 0.
#pragma once

#include "platform/plat_sync.h"

class PlatWake;

struct RingQueue {
    CriticalSection lock;  // held by every operation
    int count = 0;         // stored pointers
    int last_index = 0;    // capacity - 1
    void** slots = nullptr;
    int write_index = 0;  // where the next put stores
    int read_index = 0;   // the oldest stored pointer
    int mark = 3;         // when the indices are equal: 2 full, 3 empty
    // Signalled after every successful put, when set: the consumer's wait.
    PlatWake* waker = nullptr;
};

constexpr int kQueueMarkFull = 2;
constexpr int kQueueMarkEmpty = 3;

RingQueue* queue_create(int n);
void queue_free(RingQueue* q);
void* queue_put(RingQueue* q, void* p);
void* queue_get(RingQueue* q);
void* queue_peek(RingQueue* q);
void* queue_peek_at(RingQueue* q, int n);
int queue_count(RingQueue* q);
