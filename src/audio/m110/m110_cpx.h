// Single-precision complex arithmetic for the serial-tone receiver.
//
// Written out by hand rather than through std::complex so that every product
// is the plain four-multiply form (no NaN recovery path in the inner loops)
// and the rounding is the same in every build.
#pragma once

struct M110Cpx {
    float re = 0.0f;
    float im = 0.0f;
};

inline M110Cpx m110_cadd(M110Cpx a, M110Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline M110Cpx m110_csub(M110Cpx a, M110Cpx b) { return {a.re - b.re, a.im - b.im}; }
inline M110Cpx m110_cmul(M110Cpx a, M110Cpx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// a × conj(b)
inline M110Cpx m110_cmulc(M110Cpx a, M110Cpx b) { return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im}; }
inline M110Cpx m110_conj(M110Cpx a) { return {a.re, -a.im}; }
inline M110Cpx m110_cscale(M110Cpx a, float k) { return {a.re * k, a.im * k}; }
inline float m110_cnorm(M110Cpx a) { return a.re * a.re + a.im * a.im; }
