// The sine table, built once.
#include "fax/fax_sine.h"

#include <cmath>
#include <mutex>

namespace {

// Holds one cycle of cosine and sine, filled once under a once_flag and then read by masking the
// phase to the table size, which is a power of two, so phases wrap freely.
float g_cos[FAX_SINE_POINTS];
float g_sin[FAX_SINE_POINTS];
std::once_flag g_built;
int g_builds = 0;

void Build()
{
    for (int i = 0; i < FAX_SINE_POINTS; ++i) {
        double angle = 2.0 * M_PI * i / FAX_SINE_POINTS;
        g_cos[i] = static_cast<float>(std::cos(angle));
        g_sin[i] = static_cast<float>(std::sin(angle));
    }
    ++g_builds;
}

}  // namespace

void fax_sine_init()
{
    std::call_once(g_built, Build);
}

int fax_sine_builds()
{
    return g_builds;
}

float fax_cos(uint32_t phase)
{
    return g_cos[phase & (FAX_SINE_POINTS - 1)];
}

float fax_sin(uint32_t phase)
{
    return g_sin[phase & (FAX_SINE_POINTS - 1)];
}

int32_t fax_phase_increment(int f)
{
    // Widened before the shift to avoid overflow. The fraction is dropped: 2100 Hz gives 17203,
    // not 17203.2.
    return static_cast<int32_t>((static_cast<int64_t>(f) << 16) / FAX_SAMPLE_RATE);
}

float fax_phase_of_angle(float radians)
{
    return radians * static_cast<float>(FAX_SINE_POINTS / (2.0 * M_PI));
}
