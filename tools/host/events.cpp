// Event lists: input events stored one per aligned block, output events copied on push.
#include "tools/host/events.h"

#include <algorithm>
#include <cstring>

namespace zh {
namespace {

// Copies n bytes into a new 8-byte aligned block of at least `size` bytes (rounded up, zero padded).
std::vector<uint64_t> block(const void* bytes, size_t n, size_t size) {
    // Rounds up to whole 8-byte words: 20 bytes give (20 + 7) / 8 = 3 words, so 24 bytes with the
    // last 4 zero.
    std::vector<uint64_t> b((std::max(n, size) + 7) / 8, 0);
    std::memcpy(b.data(), bytes, n);
    return b;
}
std::vector<uint64_t> block(const void* bytes, size_t n) { return block(bytes, n, n); }

// Core-space events of type `a` or `b` at least as large as T, copied out in push order.
template <class T>
std::vector<T> collect(const OutputEvents& o, uint16_t a, uint16_t b) {
    std::vector<T> r;
    for (uint32_t i = 0; i < o.size(); ++i) {
        const clap_event_header_t* h = o.get(i);
        // The size test comes before the copy because memcpy reads sizeof(T) bytes from the block;
        // a shorter event is skipped. A larger one is cut to its first sizeof(T) bytes.
        if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && (h->type == a || h->type == b) && h->size >= sizeof(T)) {
            T e;
            std::memcpy(&e, h, sizeof e);
            r.push_back(e);
        }
    }
    return r;
}

// Builds a core-space header without flags; callers pass the size of the whole event, not of the
// header alone.
clap_event_header_t header(uint32_t size, uint16_t type, uint32_t time) {
    clap_event_header_t h{};
    h.size = size;
    h.time = time;
    h.space_id = CLAP_CORE_EVENT_SPACE_ID;
    h.type = type;
    h.flags = 0;
    return h;
}

// The ctx pointer is the one list() stored, so the object must still be at the address it had
// then.
InputEvents& in(const clap_input_events_t* l) { return *static_cast<InputEvents*>(l->ctx); }
OutputEvents& out(const clap_output_events_t* l) { return *static_cast<OutputEvents*>(l->ctx); }

// [audio-thread]
uint32_t in_size(const clap_input_events_t* l) { return in(l).size(); }
// [audio-thread]
const clap_event_header_t* in_get(const clap_input_events_t* l, uint32_t i) { return in(l).get(i); }

// [audio-thread]
bool out_try_push(const clap_output_events_t* l, const clap_event_header_t* e) {
    OutputEvents& o = out(l);
    // The null test must come first, as the next one reads e. All three cases count as refused, so
    // the counter covers malformed events as well as a full list: with capacity 2, the third push
    // is refused.
    if (!e || e->size < sizeof(clap_event_header_t) || o.events.size() >= o.capacity) {
        ++o.refused;
        return false;
    }
    // The copy lets the caller reuse or discard its event as soon as the push returns.
    o.events.push_back(block(e, e->size));
    return true;
}

}  // namespace

const clap_input_events_t* InputEvents::list() {
    // Filled anew on each call, so ctx is right even if the object was copied or moved since the
    // last one.
    clap = {this, in_size, in_get};
    return &clap;
}

const clap_event_header_t* InputEvents::get(uint32_t i) const {
    // An index past the end gives null. The pointer refers to the event's own block, which stays
    // in place when further events are added but is gone after clear().
    return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
}

void InputEvents::addParam(clap_id id, double value, uint32_t time) {
    clap_event_param_value_t e{};
    e.header = header(sizeof e, CLAP_EVENT_PARAM_VALUE, time);
    e.param_id = id;
    // Without a cookie the plug-in has to find the parameter by its id.
    e.cookie = nullptr;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    events.push_back(block(&e, sizeof e));
}

void InputEvents::addGesture(clap_id id, bool begin, uint32_t time) {
    clap_event_param_gesture_t e{};
    e.header = header(sizeof e, begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END, time);
    e.param_id = id;
    events.push_back(block(&e, sizeof e));
}

void InputEvents::addNoteOn(int16_t key, double velocity, uint32_t time, int16_t channel) {
    clap_event_note_t e{};
    e.header = header(sizeof e, CLAP_EVENT_NOTE_ON, time);
    // No note id is given, so the note is identified by port, channel and key.
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    events.push_back(block(&e, sizeof e));
}

void InputEvents::addRaw(uint16_t spaceId, uint16_t type, uint32_t size, uint32_t time) {
    // Raised to a full header, so that header.size and the stored block agree.
    if (size < sizeof(clap_event_header_t)) size = sizeof(clap_event_header_t);
    clap_event_header_t h = header(size, type, time);
    h.space_id = spaceId;
    // Only the header is copied; the rest of the block, up to size, stays zero.
    events.push_back(block(&h, sizeof h, size));
}

void InputEvents::addBytes(const void* bytes, size_t n) {
    // Short input is padded to a full header, because get() hands the block out as one.
    events.push_back(block(bytes, n, sizeof(clap_event_header_t)));
}

const clap_output_events_t* OutputEvents::list() {
    clap = {this, out_try_push};
    return &clap;
}

const clap_event_header_t* OutputEvents::get(uint32_t i) const {
    return i < events.size() ? reinterpret_cast<const clap_event_header_t*>(events[i].data()) : nullptr;
}

std::vector<clap_event_param_value_t> OutputEvents::paramValues() const {
    // collect matches either of two types; a single kind is passed twice.
    return collect<clap_event_param_value_t>(*this, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_VALUE);
}

std::vector<clap_event_param_gesture_t> OutputEvents::gestures() const {
    return collect<clap_event_param_gesture_t>(*this, CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_END);
}

}  // namespace zh
