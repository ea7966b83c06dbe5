/*
 * Stores fixed-size records in a ring, copying them in at head and out at tail, both of which wrap
 * to 0 at the capacity. Equal positions are ambiguous, so put and get keep the empty and full
 * flags current, and the count and peek rely on them. Header and storage are separate far blocks,
 * freed together.
 */
#include "client/core/queue.h"

#include <cstring>
#include <new>

#include "pc/api/memory.h"

RingQueue* queue_create(uint16_t capacity, uint16_t record_size) {
    // A product that wraps in 16 bits would give a block smaller than the
    // records written into it.
    uint32_t bytes = uint32_t{capacity} * record_size;
    if (capacity == 0 || record_size == 0 || bytes > 0xFFFF) return nullptr;
    void* header = dos::farmalloc(sizeof(RingQueue));
    if (!header) return nullptr;
    auto* storage = static_cast<uint8_t*>(dos::farmalloc(bytes));
    if (!storage) {
        dos::farfree(header);
        return nullptr;
    }
    auto* q = new (header) RingQueue{record_size, capacity, 0, 0, 1, 0, storage};
    return q;
}

void queue_reset(RingQueue* q) {
    q->head = 0;
    q->tail = 0;
    q->full = 0;
    q->empty = 1;
}

void queue_free(RingQueue* q) {
    if (!q) return;
    dos::farfree(q->storage);
    dos::farfree(q);
}

int16_t queue_put(RingQueue* q, const void* src) {
    if (q->full) return 0;
    std::memcpy(q->storage + uint32_t{q->head} * q->record_size, src, q->record_size);
    q->head = static_cast<uint16_t>(q->head + 1 == q->capacity ? 0 : q->head + 1);
    // After a put, equal positions can only mean full: with capacity 4 and tail 0, the fourth put
    // wraps head from 3 to 0.
    q->full = q->head == q->tail;
    q->empty = 0;
    return 1;
}

int16_t queue_get(RingQueue* q, void* dst) {
    if (q->empty) return 0;
    std::memcpy(dst, q->storage + uint32_t{q->tail} * q->record_size, q->record_size);
    q->tail = static_cast<uint16_t>(q->tail + 1 == q->capacity ? 0 : q->tail + 1);
    q->empty = q->tail == q->head;
    q->full = 0;
    return 1;
}

uint16_t queue_count(const RingQueue* q) {
    if (q->empty) return 0;
    if (q->full) return q->capacity;
    // Adding the capacity keeps the difference positive after a wrap: head 1, tail 3, capacity 4
    // gives 6 - 3 + 1 - 2 = 2 records.
    return static_cast<uint16_t>((q->head + q->capacity - q->tail) % q->capacity);
}

uint8_t* queue_peek(RingQueue* q, uint16_t i) {
    if (i >= queue_count(q)) return nullptr;
    uint32_t slot = (uint32_t{q->tail} + i) % q->capacity;
    // This points into the ring itself, so it is valid only until the slot is reused or the queue
    // freed.
    return q->storage + slot * q->record_size;
}
