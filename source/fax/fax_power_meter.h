// A running mean-square power of 16-bit samples, and the dBm0 scale the
// modems' carrier thresholds are given in.
#pragma once

#include <cstdint>

// Owned by one modem, on its thread.
struct fax_power_meter {
    float level;
    float coefficient;  // weight of each new sample
};

void fax_power_meter_init(fax_power_meter* m, float coefficient);
inline float fax_power_meter_update(fax_power_meter* m, int16_t x)
{
    float xf = x;
    m->level = (1.0f - m->coefficient) * m->level + m->coefficient * xf * xf;
    return m->level;
}

// The mean-square power of a level in dBm0, and back (-infinity for <= 0).
float fax_power_of_dbm0(float dbm0);
float fax_dbm0_of_power(float power);
