// Placeholder until the numerics land.
#include "numeric.h"
#include <cstdlib>
Matrix alloc_matrix(uint64_t, uint64_t) { abort(); }
std::vector<double> alloc_vector(uint64_t) { abort(); }
void standardize(double *, uint64_t, uint64_t, const double *, const double *) { abort(); }
void korvex(const double *, uint64_t, uint64_t, const double *, uint64_t, double *, uint64_t) { abort(); }
void unstandardize(double *, uint64_t, uint64_t, uint64_t, const double *, const double *) { abort(); }
MatinvResult matinv(int32_t, double *, int32_t *) { abort(); }
