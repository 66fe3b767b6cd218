// Event lists owned by the host: an input list of any events and an output list that copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "abi/clap.h"

namespace zh {

// Owns a sequence of events of any kind and size, in the order added (not sorted: tests may
// add events out of time order on purpose). list() is valid while the object lives unchanged.
struct InputEvents {
    const clap_input_events_t* list();  // points ctx at this object

    // A global (-1 wildcards) param-value event.
    void addParam(clap_id id, double value, uint32_t time = 0);
    // CLAP_EVENT_PARAM_GESTURE_BEGIN (begin) or _END.
    void addGesture(clap_id id, bool begin, uint32_t time = 0);
    void addNoteOn(int16_t key, double velocity, uint32_t time = 0, int16_t channel = 0);
    // An event of `size` bytes (at least a header) with that header and zeroed body.
    void addRaw(uint16_t spaceId, uint16_t type, uint32_t size, uint32_t time = 0);
    // `bytes` copied verbatim (at least a header's worth); header.size is left as given.
    void addBytes(const void* bytes, size_t n);

    uint32_t size() const { return uint32_t(events.size()); }
    const clap_event_header_t* get(uint32_t index) const;
    void clear() { events.clear(); }

    std::vector<std::vector<uint64_t>> events;  // 8-byte aligned storage, one per event
    clap_input_events_t clap{};
};

// Copies every pushed event (header.size bytes). With `capacity` events stored, try_push
// refuses further events and counts them in `refused`.
struct OutputEvents {
    explicit OutputEvents(size_t capacity = SIZE_MAX) : capacity(capacity) {}
    const clap_output_events_t* list();  // points ctx at this object

    uint32_t size() const { return uint32_t(events.size()); }
    const clap_event_header_t* get(uint32_t index) const;
    void clear() {
        events.clear();
        refused = 0;
    }

    // Core-space events of that kind, in push order.
    std::vector<clap_event_param_value_t> paramValues() const;
    std::vector<clap_event_param_gesture_t> gestures() const;  // begin and end

    size_t capacity;
    size_t refused = 0;
    std::vector<std::vector<uint64_t>> events;
    clap_output_events_t clap{};
};

}  // namespace zh
