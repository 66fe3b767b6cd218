// The constants of the tube laws (12AX7 triode, 6L6GC pentode) that amp/tube_models.cpp
// evaluates; also read by zel-probe spice, which writes the same laws into a SPICE deck.
#pragma once

namespace zel::tube {

// Grid current law Ig = IG_K·(S(IG_SCALE·Vgk)/IG_SCALE)^IG_EXP, shared by both tubes.
inline constexpr double IG_K = 0.0006177;
inline constexpr double IG_SCALE = 9.901;
inline constexpr double IG_EXP = 1.314;
inline constexpr double IG_POW = IG_EXP - 1;  // the closed form computes w^IG_EXP as w^IG_POW·w
static_assert(IG_POW == 0.31400000000000006);
// Table form Ig = IG_TAB·S^IG_EXP with IG_TAB = IG_K·IG_SCALE^-IG_EXP (pow is not
// constexpr, so the value is written out), and dIg/dVgk = IG_TAB_D·d(S^IG_EXP)/dx.
inline constexpr double IG_TAB = 3.0370735940579828e-05;
inline constexpr double IG_TAB_D = IG_SCALE * IG_TAB;
static_assert(IG_TAB_D == 0.00030070065654768085);
inline constexpr double IG_D = IG_EXP * IG_K;  // closed form: dIg/dVgk = IG_D·w^IG_POW·σ
static_assert(IG_D == 0.0008116578000000001);

// Triode plate current law Ip = IP_K·(S(IP_SCALE·(Vgk + Vpk/TRIODE_MU))/IP_SCALE)^IP_EXP.
inline constexpr double TRIODE_MU = 100;
inline constexpr double IP_K = 0.002019059;
inline constexpr double IP_SCALE = 2.02928;
inline constexpr double IP_EXP = 1.26;
inline constexpr double IP_POW = IP_EXP - 1;
static_assert(IP_POW == 0.26);
// Table form, as for the grid: IP_TAB = IP_K·IP_SCALE^-IP_EXP written out.
inline constexpr double IP_TAB = 0.0008277479640861842;
inline constexpr double IP_TAB_D = IP_SCALE * IP_TAB;
static_assert(IP_TAB_D == 0.001679732388560812);
inline constexpr double IP_D = IP_EXP * IP_K;
static_assert(IP_D == 0.00254401434);

// Pentode plate-to-screen shift at low plate voltage: Jx = exp(-(JX_K·Va)^1.5), whose
// derivative is -JX_D·sqrt(JX_K·Va)·Jx.
inline constexpr double JX_K = 0.069;
inline constexpr double JX_D = 1.5 * JX_K;
static_assert(JX_D == 0.10350000000000001);
// Pentode plate current slope above the knee: SLOPE_K / SLOPE_V per volt and per unit
// of E1^X.
inline constexpr double SLOPE_K = 0.00064963321;
inline constexpr double SLOPE_V = 1447.297704;
inline constexpr double SLOPE = SLOPE_K / SLOPE_V;
static_assert(SLOPE == 4.488594213924076e-07);

// The rest of the 6L6GC law (pentode below): the project's own fit for this amplifier,
// given with the law since its first version (see docs/architecture.md, tube laws).
// E1 = Vg2/KP·S(KP·(1/mu + Vg1/sqrt(KVB + Vg2²))) is Koren's pentode term, raised to the
// power X; with Vk = Vg2/KNEE_VG2 - KNEE_VG1·Vg1 + KNEE_V and K = tanh(-KNEE_SLOPE·(Va - Vk)):
//   screen Ig2 = E1^X·((JX_SCREEN·Jx + 1) + SHIFT_K·Va·(K + 1)) / KG2
//   plate  Ia  = E1^X·(SLOPE·Va + JX_PLATE·(1 - Jx) - SHIFT_K·Va·(K + 1) / KG2)
//   grid   Ig1 = GRID_SHARE·Ig (the grid law above)
inline constexpr double PENTODE_MU = 8.227709818;
inline constexpr double INV_PENTODE_MU = 1 / PENTODE_MU;
static_assert(INV_PENTODE_MU == 0.12154050423755479);
inline constexpr double KP = 38.95452056;
inline constexpr double KVB = 3205.1;
inline constexpr double X = 1.606514837;
inline constexpr double KG2 = 20571.06154;
inline constexpr double KNEE_VG2 = 14.66;                  // screen volts per volt of knee position
inline constexpr double KNEE_VG1 = 3.08;                   // knee position per grid volt
inline constexpr double KNEE_V = 5;                        // knee position offset, volts
inline constexpr double KNEE_SLOPE = 0.017;                // per volt of plate voltage
inline constexpr double SHIFT_K = 0.031;                   // plate-to-screen shift per plate volt above the knee
inline constexpr double JX_SCREEN = 8.1;                   // screen share of the low-plate term Jx
inline constexpr double JX_PLATE = 0.0006423308712868953;  // plate current per unit of E1^X lost as Jx rises
inline constexpr double GRID_SHARE = 0.486;                // control grid current against the triode's grid law
static_assert(JX_SCREEN + 1 == 9.1);

}  // namespace zel::tube
