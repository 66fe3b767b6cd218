#include "amp/circuit.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace zel {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double TAPER_BASE = 32.111111111111114;  // base^0.5 - 1 = 0.15 * (base - 1)
constexpr double TAP_4_OHM = 0.7071067811865476;   // sqrt(4 / 8): 4 ohm tap of the 8 ohm secondary
constexpr double SHORT = 1.0;                      // switch contact inside the normal channel
constexpr double OPEN = 1e11;

// Appends elements to a Built in call order; node numbering follows that order.
struct Builder {
    const Parts& P;
    Built& b;
    std::size_t mark = 0;  // first device not yet labelled

    dk::Net& net() { return b.net; }

    int32_t port(std::string_view a, std::string_view c) {
        const int32_t ia = b.net.n(a);
        const int32_t ic = b.net.n(c);
        b.net.ports.push_back({ia, ic});
        return static_cast<int32_t>(b.net.ports.size()) - 1;
    }

    // Ports (g, k) and (p, k); with caps the interelectrode capacitances g-k and g-p.
    int32_t triode(std::string_view g, std::string_view p, std::string_view k, bool caps) {
        const int32_t first = port(g, k);
        port(p, k);
        b.devs.push_back({KIND_TRIODE, first, 2, 1.0});
        if (caps) {
            b.net.c(g, k, P[TRIODE_GK_C]);
            b.net.c(g, p, P[TRIODE_GP_C]);
        }
        return first;
    }

    // Ports (g1, 0), (g2, 0), (a, 0); one record stands for two tubes in parallel.
    int32_t pentode(std::string_view g, std::string_view s, std::string_view a) {
        const int32_t first = port(g, "0");
        port(s, "0");
        port(a, "0");
        b.devs.push_back({KIND_PENTODE, first, 3, 2.0});
        return first;
    }

    // A resistor (or, with cap, a capacitor) whose value the setting decides.
    void controlled(std::string_view a, std::string_view bEnd, const Setting& s, Control c) {
        c.index = int32_t(c.cap ? b.net.cs.size() : b.net.rs.size());
        if (c.cap)
            b.net.c(a, bEnd, c.value(s));
        else
            b.net.r(a, bEnd, c.value(s));
        b.controls.push_back(c);
    }

    // One leg of knob k's track of resistance R.
    void leg(std::string_view a, std::string_view bEnd, const Setting& s, Control::Kind kind, Knob k, double R,
             bool taper) {
        Control c;
        c.kind = kind;
        c.knob = k;
        c.ohms = R;
        c.taper = taper;
        controlled(a, bEnd, s, c);
    }

    // Track a-w-b of resistance R turned by knob k (rotation 1 puts the wiper at a);
    // each leg keeps at least 1 ohm.
    void pot(std::string_view a, std::string_view w, std::string_view bEnd, double R, const Setting& s, Knob k,
             bool taper = false) {
        leg(a, w, s, Control::LEG_UPPER, k, R, taper);
        leg(w, bEnd, s, Control::LEG_LOWER, k, R, taper);
    }

    // A switch contact or capacitor: value on while the condition holds, else off.
    void sw(std::string_view a, std::string_view bEnd, const Setting& s, When when, double on, double off,
            bool cap = false) {
        Control c;
        c.kind = Control::SWITCHED;
        c.when = when;
        c.on = on;
        c.off = off;
        c.cap = cap;
        controlled(a, bEnd, s, c);
    }

    // Ends a stage: the devices created since the previous boundary get its label.
    void boundary(Label label) {
        for (; mark < b.devs.size(); ++mark) b.groups.push_back(label);
    }
};

// Input stage V1B; its output coupling capacitor ends at "n1", which feeds both channels.
void inputStage(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.src("in", 1.0, 0);
    n.r("in", "0", P[INPUT_R]);
    n.r("in", "g1", P[INPUT_STOPPER_R]);
    B.b.stage[ST_V1B] = B.triode("g1", "p1", "k1", true);
    n.r("B5", "p1", P[V1B_PLATE_R]);
    n.r("k1", "0", P[V1B_CATHODE_R]);
    B.sw("k1", "0", s, W_BASS_MOD, P[BASS_MOD_C], P[V1B_CATHODE_C], true);
    n.c("p1", "n1", P[V1B_COUPLING_C]);
    B.boundary(LABEL_V1B);
}

// Overdrive gain pot and V2A, ending at the third stage's grid "g3".
void overdriveStage(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.r("n1", "gt", P[OD_FEED_R]);
    n.c("n1", "gt", P[OD_FEED_C]);
    B.pot("gt", "gw", "0", P[OD_GAIN_POT], s, K_PREAMP_OVERDRIVE);
    n.c("gt", "gw", P[OD_BRIGHT_C]);
    n.r("gw", "g2", P[V2A_GRID_R]);
    B.b.stage[ST_V2A] = B.triode("g2", "p2", "k2", true);
    n.r("B4", "p2", P[V2A_PLATE_R]);
    n.r("k2", "0", P[V2A_CATHODE_R]);
    B.sw("k2", "0", s, W_BASS_MOD, P[BASS_MOD_C], P[V2A_CATHODE_C], true);
    n.c("p2", "n2", P[V2A_COUPLING_C]);
    n.r("n2", "g3", P[THIRD_SERIES_R]);
    n.r("g3", "0", P[THIRD_GRID_R]);
    B.boundary(LABEL_V2A);
}

// Cold-biased third stage; the relay grounds its grid and isolates its output from the
// mix node "M" when the normal channel is selected.
void thirdStage(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    B.sw("g3", "0", s, W_OVERDRIVE, P[SWITCH_OPEN_R], P[SWITCH_CLOSED_R]);
    B.triode("g3", "p3", "k3", true);
    n.r("B4", "p3", P[THIRD_PLATE_R]);
    n.c("B4", "p3", P[THIRD_PLATE_C]);
    n.r("k3", "0", P[THIRD_CATHODE_R]);
    n.c("p3", "n3", P[THIRD_COUPLING_C]);
    n.r("n3", "0", P[THIRD_OUT_R]);
    B.sw("n3", "M", s, W_OVERDRIVE, P[SWITCH_CLOSED_R], P[SWITCH_OPEN_R]);
    B.boundary(LABEL_THIRD);
}

// Normal channel: clean divider or crunch, bright capacitor across either point, V1A,
// mixed into "M".
void normalChannel(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.r("n1", "nc", P[NORMAL_FEED_R]);
    B.sw("nc", "ncg", s, W_CRUNCH, OPEN, SHORT);
    n.r("ncg", "0", P[CLEAN_SHUNT_R]);
    B.sw("nc", "nt", s, W_CRUNCH, SHORT, P[CLEAN_SERIES_R]);
    n.c("nb", "nt", P[NORMAL_BRIGHT_C]);
    B.sw("nb", "nc", s, W_BRIGHT_CLEAN, SHORT, OPEN);
    B.sw("nb", "n1", s, W_BRIGHT_CRUNCH, SHORT, OPEN);
    B.pot("nt", "gc", "0", P[NORMAL_GAIN_POT], s, K_PREAMP_NORMAL);
    B.b.stage[ST_V1A] = B.triode("gc", "pc", "kc", true);
    n.r("B5", "pc", P[V1A_PLATE_R]);
    n.r("kc", "0", P[V1A_CATHODE_R]);
    n.c("pc", "nm", P[V1A_COUPLING_C]);
    n.r("nm", "M", P[MIX_R]);
    n.c("nm", "M", P[MIX_C]);
    n.r("M", "0", P[MIX_SHUNT_R]);
    B.boundary(LABEL_V1A);
}

// V3B and the cathode follower driving the effects send.
void sendStage(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.r("M", "g4", P[V3B_GRID_R]);
    B.b.stage[ST_V3B] = B.triode("g4", "p4", "k4", true);
    n.r("B3", "p4", P[V3B_PLATE_R]);
    n.r("k4", "0", P[V3B_CATHODE_R]);
    B.sw("k4", "0", s, W_BASS_MOD, P[BASS_MOD_C], P[V3B_CATHODE_C], true);
    B.triode("p4", "B3", "f1", false);
    n.r("f1", "fx", P[SEND_UPPER_R]);
    n.r("fx", "0", P[SEND_LOWER_R]);
    n.c("fx", "send", P[SEND_C]);
    n.r("send", "0", P[RETURN_GRID_R]);
    B.boundary(LABEL_V3B);
}

// Effects return V4B and the cathode follower driving the tone stack from "f2".
void returnStage(Builder& B) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    B.b.stage[ST_V4B] = B.triode("send", "p5", "k5", true);
    n.r("B3", "p5", P[V4B_PLATE_R]);
    n.r("k5", "0", P[V4B_CATHODE_R]);
    n.c("k5", "0", P[V4B_CATHODE_C]);
    B.triode("p5", "B3", "f2", false);
    n.r("f2", "0", P[FOLLOWER_R]);
    B.boundary(LABEL_V4B);
}

// The preamp up to the second cathode follower's output "f2", stage by stage.
void preamp(Builder& B, const Setting& s) {
    inputStage(B, s);
    overdriveStage(B, s);
    thirdStage(B, s);
    normalChannel(B, s);
    sendStage(B, s);
    returnStage(B);
}

// Tone stack and the two masters behind the channel relay, ending at the inverter grid "ga".
void toneStack(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.c("f2", "tt", P[TREBLE_C]);
    n.r("f2", "ts", P[TONE_SERIES_R]);
    n.c("ts", "tb", P[BASS_C]);
    n.c("ts", "tm", P[MIDDLE_C]);
    B.pot("tt", "tw", "tb", P[TREBLE_POT], s, K_TREBLE);
    B.leg("tb", "tbb", s, Control::LEG_LOWER, K_BASS, P[BASS_POT], true);
    B.pot("tbb", "tm", "0", P[MIDDLE_POT], s, K_MIDDLE);
    B.pot("tw", "mo", "0", P[MASTER_POT], s, K_MASTER_OVERDRIVE, true);
    B.pot("tw", "mn", "0", P[MASTER_POT], s, K_MASTER_NORMAL, true);
    B.sw("mo", "mv", s, W_OVERDRIVE, P[SWITCH_CLOSED_R], P[SWITCH_OPEN_R]);
    B.sw("mn", "mv", s, W_OVERDRIVE, P[SWITCH_OPEN_R], P[SWITCH_CLOSED_R]);
    n.c("mv", "ga", P[PI_COUPLING_C]);
}

// Long-tailed-pair phase inverter with negative feedback from the 4 ohm tap into the
// tail and the presence control; driven at "ga", plates "pa" and "pb".
void phaseInverter(Builder& B, const Setting& s) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.r("ga", "T", P[PI_GRID_R]);
    n.r("gb", "T", P[PI_GRID_R]);
    B.b.stage[ST_PI] = B.triode("ga", "pa", "kp", true);
    B.triode("gb", "pb", "kp", false);
    n.r("kp", "T", P[PI_CATHODE_R]);
    n.r("T", "F", P[TAIL_UPPER_R]);
    n.r("F", "0", P[TAIL_LOWER_R]);
    n.c("gb", "F", P[PI_GRID_B_C]);
    n.c("F", "px", P[PRESENCE_C]);
    B.leg("px", "0", s, Control::LEG_UPPER, K_PRESENCE, P[PRESENCE_POT], false);
    n.r("B3", "pa", P[PI_PLATE_A_R]);
    n.r("B3", "pb", P[PI_PLATE_B_R]);
    n.c("pa", "pb", P[PI_PLATES_C]);

    // 4 ohm tap: a current gm * V(s8) from ground into "s4" across 1 ohm.
    {
        dk::Net::VC vc;
        vc.a = n.n("0");
        vc.b = n.n("s4");
        vc.c = n.n("s8");
        vc.d = n.n("0");
        vc.g = TAP_4_OHM;
        n.vcs.push_back(vc);
    }
    n.r("s4", "0", 1.0);
    n.r("s4", "F", P[FEEDBACK_R]);
}

// Output tube grids, bias feed, screens and the two output pairs.
void outputTubes(Builder& B) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.c("pa", "c5", P[OUT_COUPLING_C]);
    n.r("c5", "BIAS", P[BIAS_FEED_R]);
    n.r("c5", "g5", P[OUT_GRID_STOPPER_R]);
    n.c("pb", "c6", P[OUT_COUPLING_C]);
    n.r("c6", "BIAS", P[BIAS_FEED_R]);
    n.r("c6", "g6", P[OUT_GRID_STOPPER_R]);
    n.r("s5", "B2", P[SCREEN_R]);
    n.r("s6", "B2", P[SCREEN_R]);
    B.b.stage[ST_OUT1] = B.pentode("g5", "s5", "a5");
    B.b.stage[ST_OUT2] = B.pentode("g6", "s6", "a6");
}

// Output transformer: two primary halves around the centre tap B1 and the 8 ohm
// secondary. Turns ratio secondary : whole primary is sqrt(8 / Zprimary); each half
// has a quarter of the primary inductance.
void outputTransformer(Builder& B) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    n.r("a5", "a5w", 0.5 * P[OT_PRIMARY_R]);
    n.r("a6", "a6w", 0.5 * P[OT_PRIMARY_R]);
    n.r("s8w", "s8", P[OT_SECONDARY_R]);
    {
        const double Lp = P[OT_PRIMARY_L], k1 = P[OT_HALVES_K], k2 = P[OT_SECONDARY_K];
        const double t = std::sqrt(8.0 / P[OT_PRIMARY_Z]);
        const double q = 0.25 * Lp;           // each primary half
        const double mh = 0.25 * k1 * Lp;     // half to half
        const double ms = 0.5 * k2 * t * Lp;  // half to secondary: k * sqrt(Lp/4 * t^2 Lp)
        const double ls = t * t * Lp;         // secondary
        n.coupled({{"a5w", "B1"}, {"B1", "a6w"}, {"s8w", "0"}}, dk::Mat(3, 3, {q, mh, ms, mh, q, ms, ms, ms, ls}));
    }
    n.c("a5w", "a6w", P[OT_PRIMARY_C]);
    n.r("a5w", "a6w", P[OT_DAMPING_R]);
}

// Speaker at "s8": voice coil Re, Le || R, then the motional parallel R-C-L resonating at fs.
void speakerLoad(Builder& B) {
    const Parts& P = B.P;
    dk::Net& n = B.net();
    const double Re = P[SPEAKER_RE], w = TWO_PI * P[SPEAKER_FS];
    const double Cm = P[SPEAKER_QES] / (Re * w);
    n.r("s8", "sl", Re);
    n.coupled({{"sl", "sm"}}, dk::Mat(1, 1, {P[SPEAKER_LE]}));
    n.r("sl", "sm", P[SPEAKER_LE_R]);
    n.r("sm", "0", P[SPEAKER_QMS] * Re / P[SPEAKER_QES]);
    n.c("sm", "0", Cm);
    n.coupled({{"sm", "0"}}, dk::Mat(1, 1, {1.0 / (w * w * Cm)}));
}

// Phase inverter, output tubes, output transformer and speaker.
void powerAmp(Builder& B, const Setting& s) {
    phaseInverter(B, s);
    outputTubes(B);
    outputTransformer(B);
    B.boundary(LABEL_POWER);
    speakerLoad(B);
}

// Rectified supply with the first filter capacitor and the choke, feeding the screens at B2.
void supplyFront(const Parts& P, dk::Net& n) {
    n.src("B1", 0.5 + P[SUPPLY_R], 1);
    n.c("B1", "0", P[SUPPLY_C]);
    n.coupled({{"B1", "chk"}}, dk::Mat(1, 1, {P[CHOKE_L]}));
    n.r("chk", "B2", P[CHOKE_R]);
    n.c("B2", "0", P[SCREEN_SUPPLY_C]);
}

// Preamp filter chain B3 -> B4 and B3 -> B5 (B3 itself is fed by the caller).
void supplyPreampTail(const Parts& P, dk::Net& n) {
    n.c("B3", "0", P[PREAMP_SUPPLY_C]);
    n.r("B3", "B4", P[B4_DROP_R]);
    n.c("B4", "0", P[B4_C]);
    n.r("B3", "B5", P[B5_DROP_R]);
    n.c("B5", "0", P[B5_C]);
}

void supplyBias(const Parts& P, dk::Net& n) {
    n.src("BIAS", P[BIAS_R], 2);
    n.c("BIAS", "0", P[BIAS_C]);
}

void addIS(dk::Net& n, std::string_view a, std::string_view b, int32_t in, double g) {
    dk::Net::IS is;
    is.a = n.n(a);
    is.b = n.n(b);
    is.in = in;
    is.g = g;
    n.isrcs.push_back(is);
}

}  // namespace

// A(x) = (b^x - 1) / (b - 1) with b chosen so that A(0.5) = 0.15.
double audioTaper(double x) noexcept { return (std::pow(TAPER_BASE, x) - 1.0) / (TAPER_BASE - 1.0); }

double Control::value(const Setting& s) const noexcept {
    if (kind == SWITCHED) {
        const Switches& w = s.switches;
        bool c = false;
        switch (when) {
            case W_OVERDRIVE: c = w.overdrive; break;
            case W_CRUNCH: c = w.crunch; break;
            case W_BRIGHT_CLEAN: c = w.bright && !w.crunch; break;
            case W_BRIGHT_CRUNCH: c = w.bright && w.crunch; break;
            case W_BASS_MOD: c = w.bassMod; break;
        }
        return c ? on : off;
    }
    const double k = s[knob];
    const double x = taper ? audioTaper(k) : k;
    return kind == LEG_UPPER ? std::max(1.0, (1.0 - x) * ohms) : std::max(1.0, x * ohms);
}

Built build(const Parts& parts, const Setting& s, const std::vector<std::string>* taps, int32_t mode, bool withPiGrid) {
    Built out;
    Builder B{parts, out};
    dk::Net& n = out.net;

    if (mode == MODE_PREAMP) {
        preamp(B, s);
        toneStack(B, s);
        n.r("ga", "0", parts[PI_GRID_R]);  // inverter grid resistor, here to ground
        // B3 is fed from the power circuit's B2 through the dropping resistor (input 1);
        // input 2 is the current the phase inverter draws from B3 there.
        n.src("B3", parts[PREAMP_DROP_R], 1);
        supplyPreampTail(parts, n);
        addIS(n, "B3", "0", 2, 1.0);
    } else if (mode == MODE_POWER) {
        // Driven from the second cathode follower's output, input 0 behind 0.01 ohm.
        n.src("f2", 0.01, 0);
        toneStack(B, s);
        powerAmp(B, s);
        supplyFront(parts, n);
        // B3 comes from the preamp circuit behind 1 ohm (input 3); input 4 is the current
        // the preamp draws from B2.
        n.src("B3", 1.0, 3);
        addIS(n, "B2", "0", 4, 1.0);
        supplyBias(parts, n);
    } else {
        preamp(B, s);
        toneStack(B, s);
        powerAmp(B, s);
        supplyFront(parts, n);
        n.r("B2", "B3", parts[PREAMP_DROP_R]);
        supplyPreampTail(parts, n);
        supplyBias(parts, n);
    }

    if (mode == MODE_PREAMP) {
        n.out("f2", "0");
        n.out("send", "0");
        n.out("B3", "0");
        if (withPiGrid) n.out("ga", "0");
    } else if (mode == MODE_POWER) {
        n.out("s8", "0");
        n.out("B3", "0");
        n.out("B2", "0");
    } else {
        n.out("s8", "0");
        n.out("send", "0");
        n.out("B1", "0");
    }
    if (taps)
        for (const std::string& t : *taps) n.out(t, "0");

    // The whole amplifier solves its preamp and its power stage as two groups; the split
    // circuits each solve all their tubes together.
    for (int32_t& g : out.groups) g = (mode == MODE_PREAMP || mode == MODE_POWER) ? 0 : GRP[std::size_t(g)];
    return out;
}

}  // namespace zel
