// A shared object whose code uses the 256-bit AVX registers: the scan of the v1 and v2
// builds must refuse it.
#include <immintrin.h>

__attribute__((visibility("default"), target("avx2"))) void kesmor_test_add8(float* out, const float* a,
                                                                             const float* b) {
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(a), _mm256_loadu_ps(b)));
}
