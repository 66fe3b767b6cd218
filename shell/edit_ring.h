// The editor's edits on their way to the host: a fixed-capacity ring of typed events from one
// producer (the editor, on the host's main thread) to one consumer (whoever calls process or
// the params flush; never both at once). Neither side waits, allocates or frees: the ring is a
// value, sized at compile time.
//
// When the ring is full nothing is lost that the host needs:
// - A value that finds no room goes to its parameter's slot, which keeps the latest value. While
//   a slot is full, later values of that parameter go to the slot too, so one parameter's values
//   reach the host in the order they were made.
// - A gesture begin goes in only while there is room for its end as well; the ring keeps that room
//   until the end is in, so an end whose begin went in is never dropped. A begin that finds no room
//   is dropped together with its end, and its values reach the host without a gesture.
// - A slot reaches the host just before the first gesture end of its parameter made after the
//   slot's value, or once every event made before the value has been taken; a gesture's last
//   value therefore stays inside its begin and end. A value the editor stores while the consumer
//   takes the slot waits in it for the next call, and may take the place of the value taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

enum class EditKind : uint8_t { Value, GestureBegin, GestureEnd };

struct EditEvent {
    EditKind kind;
    int32_t par;
    double value;  // Value only
};

// NPAR parameters, ids 0 to NPAR-1; CAP events, a power of two.
// Bytes between the producer's and the consumer's indices.
inline constexpr std::size_t CACHE_LINE = 64;

template <int NPAR, uint32_t CAP>
struct EditRing {
    static_assert(CAP >= 4 && (CAP & (CAP - 1)) == 0, "CAP is a power of two, at least 4");

    // A parameter's slot: empty, holding a value, or being taken by the consumer.
    static constexpr uint8_t EMPTY = 0, FULL = 1, TAKING = 2;

    // [producer] Opens a gesture on p; ignored while p's gesture is open.
    void begin(int p) noexcept {
        if (open[p]) return;
        if (room() < reserved + 2) return;  // no room for the begin and its end: both are dropped
        push({EditKind::GestureBegin, p, 0.0});
        open[p] = true;
        ++reserved;
    }

    // [producer] A new value of p.
    void value(int p, double v) noexcept {
        if (slot[p].load(std::memory_order_acquire) == EMPTY && room() >= reserved + 1) {
            push({EditKind::Value, p, v});
            return;
        }
        // Stamped with the ring position the next event would take: a gesture end pushed from
        // here on comes after this value.
        stamp[p].store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
        latest[p].store(v, std::memory_order_release);  // whoever reads v sees this stamp or a later one
        slot[p].store(FULL, std::memory_order_release);
    }

    // [producer] Closes p's gesture; ignored unless its begin went in.
    void end(int p) noexcept {
        if (!open[p]) return;
        push({EditKind::GestureEnd, p, 0.0});  // the room kept for it since the begin
        open[p] = false;
        --reserved;
    }

    // [consumer] Hands the waiting events to send(const EditEvent&) -> bool in order. An event
    // send refuses stays, with all after it, for the next call; returns false then.
    template <class Send>
    bool drain(Send&& send) noexcept {
        const uint32_t h = head.load(std::memory_order_acquire);
        uint32_t t = tail.load(std::memory_order_relaxed);
        bool all = true;
        for (; t != h; ++t) {
            const EditEvent& e = buf[t & (CAP - 1)];
            if (e.kind == EditKind::GestureEnd && !sendSlot(e.par, t, send)) {
                all = false;
                break;
            }
            if (!send(e)) {
                all = false;
                break;
            }
        }
        tail.store(t, std::memory_order_release);
        // Slots last, those filled before the ring's events taken here were made: a slot filled
        // later may follow values still in the ring and waits for the next call.
        for (int p = 0; all && p < NPAR; ++p) all = sendSlot(p, h, send);
        return all;
    }

    // [consumer] Forgets every waiting event and slot.
    void clear() noexcept {
        tail.store(head.load(std::memory_order_acquire), std::memory_order_release);
        for (auto& d : slot) d.exchange(EMPTY, std::memory_order_acq_rel);
    }

    // [consumer] True when nothing waits.
    bool empty() const noexcept {
        if (head.load(std::memory_order_acquire) != tail.load(std::memory_order_relaxed)) return false;
        for (const auto& d : slot)
            if (d.load(std::memory_order_acquire) != EMPTY) return false;
        return true;
    }

private:
    // [producer] Free places; the consumer only ever adds to them.
    uint32_t room() const noexcept {
        return CAP - (head.load(std::memory_order_relaxed) - tail.load(std::memory_order_acquire));
    }
    void push(const EditEvent& e) noexcept {
        const uint32_t h = head.load(std::memory_order_relaxed);
        buf[h & (CAP - 1)] = e;
        head.store(h + 1, std::memory_order_release);
    }
    // [consumer] Sends p's slot if it is full and its value was made before the event at ring
    // position `at` was pushed.
    template <class Send>
    bool sendSlot(int p, uint32_t at, Send& send) noexcept {
        // Plain loads first: on most calls the slot is empty or its value waits, and the audio
        // thread need not pay a locked instruction for that.
        if (slot[p].load(std::memory_order_acquire) != FULL) return true;
        if (int32_t(stamp[p].load(std::memory_order_relaxed) - at) > 0) return true;
        // Taken by a read-modify-write, so that the value read is at least the one the producer
        // stored before it last filled the slot. While the slot is not EMPTY the producer's
        // values of p go to it, never into the ring behind it; one it stores now sets FULL.
        uint8_t full = FULL;
        if (!slot[p].compare_exchange_strong(full, TAKING, std::memory_order_acq_rel)) return true;
        const EditEvent e{EditKind::Value, p, latest[p].load(std::memory_order_acquire)};
        // Made after the event at `at` (the producer may have stored it just now): it waits.
        const bool later = int32_t(stamp[p].load(std::memory_order_relaxed) - at) > 0;
        const bool sent = !later && send(e);
        // Emptied only if the producer stored nothing meanwhile; else FULL, with this value or a newer one.
        uint8_t taking = TAKING;
        slot[p].compare_exchange_strong(taking, sent ? EMPTY : FULL, std::memory_order_acq_rel);
        return sent || later;
    }

    EditEvent buf[CAP] = {};
    // head and tail a cache line apart, by padding rather than alignas: an over-aligned ring
    // would make the instance over-aligned, and its aligned new and delete are not reliably
    // the same allocator's pair in a module with its own standard library.
    std::atomic<uint32_t> head{0};  // written by the producer
    char headPad[CACHE_LINE] = {};
    std::atomic<uint32_t> tail{0};  // written by the consumer
    char tailPad[CACHE_LINE] = {};
    // Slots: written by the producer, emptied by the consumer.
    std::atomic<double> latest[NPAR] = {};
    std::atomic<uint32_t> stamp[NPAR] = {};
    std::atomic<uint8_t> slot[NPAR] = {};  // EMPTY, FULL or TAKING
    // The producer's own: gestures whose begin went in and whose end has not, and their count.
    bool open[NPAR] = {};
    uint32_t reserved = 0;
};
