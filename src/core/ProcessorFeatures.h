#pragma once
// The processor's features beyond the x86-64 baseline, asked once at run
// time: the codecs with wide steps (base64, song decoding) use them when they
// are there and portable code when not.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LN_AVX2_KERNELS 1

inline bool HasAvx2()
{
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif
