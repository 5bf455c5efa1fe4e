// strict_fp: the floating-point rules korvex's results depend on, held in
// every source whose arithmetic reaches a score file (the number reader, the
// transforms and inversion, the number writer). Include it after every other
// header: from there to the end of the file
//  - each operation is rounded to double once: a compiler that evaluates in
//    excess precision (the x87 unit of 32-bit x86, where a double is first
//    rounded to 64 bits of mantissa and then again to 53) refuses to build
//    the file; on 32-bit x86 the build asks for SSE2 arithmetic instead;
//  - a product is never fused with a sum into one multiply-add, which rounds
//    once where the written code rounds twice. The build says so for every
//    file (-ffp-contract=off); the pragma says it again here for compilers
//    that know it, so that a build by other rules keeps it. GCC does not know
//    the pragma (and would warn that it ignores it, a warning that GCC 12
//    cannot silence for C++), so GCC relies on the flag; a unit test on
//    values where fusing changes the result (numeric_test) checks every build.
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "korvex needs double arithmetic without excess precision "
              "(on 32-bit x86: -msse2 -mfpmath=sse)");

#if !defined(__GNUC__) || defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif
