#include "shell/timeline.h"

#include <cmath>

namespace {

// A transport position off the expected one by less than this is rounding in the host's fixed-point
// positions or tempo arithmetic, not a locate: well above both, far below any move a user makes.
constexpr double TRANSPORT_SLACK = 1e-3;  // s

// Fills the transport fields of t from p's transport: playing with a seconds timeline, or a beats
// timeline with a tempo; otherwise not playing.
void readTransport(Timeline& t, const clap_process_t* p, double sampleRate) {
    const clap_event_transport_t* tr = p->transport;
    t.playing = false;
    if (!tr || !(tr->flags & CLAP_TRANSPORT_IS_PLAYING)) return;
    if (tr->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
        t.playing = true;
        t.beats = false;
        t.pos = static_cast<double>(tr->song_pos_seconds) / CLAP_SECTIME_FACTOR;
        t.perSample = 1.0 / sampleRate;
    } else if ((tr->flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) && (tr->flags & CLAP_TRANSPORT_HAS_TEMPO) &&
               tr->tempo > 0 && std::isfinite(tr->tempo)) {
        t.playing = true;
        t.beats = true;
        t.pos = static_cast<double>(tr->song_pos_beats) / CLAP_BEATTIME_FACTOR;
        // Mean tempo over the block: tempo_inc is the change per sample.
        const double tempo = tr->tempo + 0.5 * tr->tempo_inc * p->frames_count;
        t.perSample = tempo / 60.0 / sampleRate;
    }
}

// A wrap of an active loop: the last block ran up to the loop's end and this one starts within
// one block of its start. The host plays on; its loop is music, not a discontinuity.
bool loopWrap(const Timeline& last, const Timeline& now, const clap_process_t* p, double slack) {
    const clap_event_transport_t* tr = p->transport;
    if (!(tr->flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE)) return false;
    const double start = now.beats ? static_cast<double>(tr->loop_start_beats) / CLAP_BEATTIME_FACTOR
                                   : static_cast<double>(tr->loop_start_seconds) / CLAP_SECTIME_FACTOR;
    const double end = now.beats ? static_cast<double>(tr->loop_end_beats) / CLAP_BEATTIME_FACTOR
                                 : static_cast<double>(tr->loop_end_seconds) / CLAP_SECTIME_FACTOR;
    const double reach = last.pos + last.frames * last.perSample;
    return reach >= end - slack && now.pos >= start - slack && now.pos <= start + last.frames * last.perSample + slack;
}

}  // namespace

Continuity judgeTimeline(const Timeline& last, const clap_process_t* p, double sampleRate) {
    if (last.steady >= 0 && p->steady_time >= 0)
        return p->steady_time == last.steady + static_cast<int64_t>(last.frames) ? Continuity::Continuous
                                                                                 : Continuity::Jump;
    Timeline now;
    readTransport(now, p, sampleRate);
    if (!last.playing || !now.playing || last.beats != now.beats) return Continuity::Unknown;
    const double slack = TRANSPORT_SLACK * sampleRate * now.perSample;  // in the timeline's unit
    const double want = last.pos + last.frames * last.perSample;
    if (std::fabs(now.pos - want) <= slack || loopWrap(last, now, p, slack)) return Continuity::Continuous;
    return Continuity::Jump;
}

void recordTimeline(Timeline& t, const clap_process_t* p, double sampleRate, int64_t nowNs) {
    t.wallNs = nowNs;
    t.steady = p->steady_time;
    t.frames = p->frames_count;
    readTransport(t, p, sampleRate);
}
