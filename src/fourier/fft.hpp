#pragma once
// Radix-2 fast Fourier transform.
#include <span>

#include "simd/simd_path.hpp"

namespace chiextract::detail {

// The nu low bits of ival in reverse order, higher bits dropped; 0 for nu < 1.
int bit_reverse(int ival, int nu);

// Discrete Fourier transform of n = 2^m complex points, in place, held as
// separate real and imaginary arrays. On return element q holds
// X(q) = sum_j x(j) exp(+2 pi i j q / n): positive exponent, no scaling,
// natural order. Twiddles are cosf/sinf of 6.28318f x TW / n in float, so
// results differ from an exact DFT by about 1e-6 relative; the tables depend
// on that constant. Requires: 1 <= m <= 11, n == 2^m, both spans at least n.
void fft(int n, int m, std::span<float> re, std::span<float> im);

// fft on the given instruction set, which the processor must support: the
// same bits on every path. fft itself takes simd_path().
void fft_on(SimdPath path, int n, int m, std::span<float> re, std::span<float> im);

// fft of a real input for a caller that reads only elements 0 .. count-1
// (count <= n): re holds the input, which is +0 from element `support` on
// (support <= n); those elements of re, and every element of im (taken as
// +0), are not read. Elements 0 .. count-1 as fft leaves them for that
// input, the others unspecified. The final reordering stops at count, and
// the first stages, while they only pair elements with those zeros, are
// formed at once from what their butterflies make of them.
void fft_head(int n, int m, int count, int support, std::span<float> re, std::span<float> im);
void fft_head_on(SimdPath path, int n, int m, int count, int support, std::span<float> re,
                 std::span<float> im);

}  // namespace chiextract::detail
