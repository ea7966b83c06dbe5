// Fixed-record ring queue: the byte queue and the command queue of the link.
#pragma once

#include <cstdint>

struct RingQueue {
    uint16_t record_size;
    uint16_t capacity;
    uint16_t head;   // where the next record is written
    uint16_t tail;   // the oldest record
    uint16_t empty;  // head == tail means empty or full; these two tell which
    uint16_t full;
    uint8_t* storage;
};

// Null when an allocation fails or capacity x record size does not fit in 16 bits.
RingQueue* queue_create(uint16_t capacity, uint16_t record_size);
void queue_reset(RingQueue* q);
void queue_free(RingQueue* q);
// 1 when the record went in, 0 (nothing changed) when the queue is full.
int16_t queue_put(RingQueue* q, const void* src);
// 1 when a record came out, 0 (nothing changed) when the queue is empty.
int16_t queue_get(RingQueue* q, void* dst);
// The record at position i from the oldest (0 = tail); for in-place marks.
uint8_t* queue_peek(RingQueue* q, uint16_t i);
uint16_t queue_count(const RingQueue* q);
