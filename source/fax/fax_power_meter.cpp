// Power meter and dBm0 conversions.
#include "fax/fax_power_meter.h"

#include <cmath>
#include <limits>

namespace {

// 0 dBm0 is a sine of 22767 peak in 16-bit samples (G.711's full scale is
// +3.14 dBm0); its mean square is 2 x 10^(81.1484 / 10).
constexpr float kDbm0Offset = 81.1484f;

}  // namespace

void fax_power_meter_init(fax_power_meter* m, float coefficient)
{
    m->level = 0.0f;
    m->coefficient = coefficient;
}

float fax_power_of_dbm0(float dbm0)
{
    return 2.0f * std::pow(10.0f, (dbm0 + kDbm0Offset) / 10.0f);
}

float fax_dbm0_of_power(float power)
{
    if (power <= 0.0f)
        return -std::numeric_limits<float>::infinity();
    return 20.0f * std::log10(std::sqrt(power / 2.0f)) - kDbm0Offset;
}
