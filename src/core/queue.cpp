#include "core/queue.h"

#include <new>

#include "platform/plat_wake.h"

RingQueue* queue_create(int n) {
    if (n <= 0) return nullptr;
    auto* q = new (std::nothrow) RingQueue;
    if (!q) return nullptr;
    q->slots = new (std::nothrow) void*[static_cast<std::size_t>(n)]();
    if (!q->slots) {
        delete q;
        return nullptr;
    }
    q->last_index = n - 1;
    return q;
}

void queue_free(RingQueue* q) {
    if (!q) return;
    delete[] q->slots;
    delete q;
}

void* queue_put(RingQueue* q, void* p) {
    if (!q || !p) return nullptr;
    {
        CriticalLock lock(q->lock);
        if (q->write_index == q->read_index && q->mark == kQueueMarkFull) return nullptr;
        q->slots[q->write_index] = p;
        if (++q->write_index > q->last_index) q->write_index = 0;
        ++q->count;
        // Equal indices now mean full; a put never leaves the queue empty.
        if (q->write_index == q->read_index) q->mark = kQueueMarkFull;
        else q->mark = 0;
    }
    if (q->waker) q->waker->signal();
    return p;
}

void* queue_get(RingQueue* q) {
    if (!q) return nullptr;
    CriticalLock lock(q->lock);
    if (q->write_index == q->read_index && q->mark == kQueueMarkEmpty) return nullptr;
    void* p = q->slots[q->read_index];
    if (++q->read_index > q->last_index) q->read_index = 0;
    --q->count;
    if (q->read_index == q->write_index) q->mark = kQueueMarkEmpty;
    else q->mark = 0;
    return p;
}

void* queue_peek(RingQueue* q) { return queue_peek_at(q, 0); }

void* queue_peek_at(RingQueue* q, int n) {
    if (!q) return nullptr;
    CriticalLock lock(q->lock);
    if (q->count == 0 || n < 0 || n >= q->count) return nullptr;
    return q->slots[(q->read_index + n) % (q->last_index + 1)];
}

int queue_count(RingQueue* q) {
    if (!q) return 0;
    CriticalLock lock(q->lock);
    return q->count;
}
