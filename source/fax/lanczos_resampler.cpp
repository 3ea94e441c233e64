// Lanczos-3 resampling of one dimension of an 8-bit image.
#include "fax/lanczos_resampler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kEpsilon = FLT_EPSILON;

}  // namespace

float LanczosResampler::Kernel(float x)
{
    if (std::fabs(x) < kEpsilon)
        return 1.0f;
    if (x < kEpsilon - kSupport || x > kSupport - kEpsilon)
        return 0.0f;
    // pi x in double keeps the sine's argument exact enough near the zeros.
    auto pix = static_cast<float>(M_PI * static_cast<double>(x));
    return std::sin(pix) * std::sin(pix / 3.0f) / (pix * pix / 3.0f);
}

bool LanczosResampler::SetUp(unsigned source, unsigned destination)
{
    Free();
    if (source == 0 || destination == 0)
        return false;
    m_source = source;
    m_destination = destination;
    m_scale = static_cast<float>(destination) / static_cast<float>(source);
    m_filterScale = std::min(m_scale, 1.0f) / kBlur;
    m_width = kSupport / m_filterScale;
    if (m_width < 0.5f + kEpsilon) {
        m_width = 0.5f + kEpsilon;
        m_filterScale = 1.0f;
    }
    m_pixels.resize(destination);
    m_weights.reserve(static_cast<size_t>(destination) * static_cast<size_t>(std::ceil(2.0f * m_width + 2.0f)));
    for (unsigned i = 0; i < destination; ++i) {
        float centre = (static_cast<float>(i) + 0.5f) / m_scale;
        int first = static_cast<int>(std::max(0.0f, centre - m_width + 0.5f));
        int end = static_cast<int>(std::min(static_cast<float>(source), centre + m_width + 0.5f));
        Contributors& c = m_pixels[i];
        c.first = first;
        c.count = std::max(0, end - first);
        c.weights = m_weights.size();
        float sum = 0.0f;
        for (int k = 0; k < c.count; ++k) {
            float weight = Kernel((static_cast<float>(first + k) - centre + 0.5f) * m_filterScale);
            m_weights.push_back(weight);
            sum += weight;
        }
        c.sum = sum;
        c.normalise = std::fabs(sum) >= kEpsilon && std::fabs(sum - 1.0f) >= kEpsilon;
    }
    return true;
}

void LanczosResampler::Apply(const uint8_t* source, size_t sourceStride, uint8_t* destination,
                             size_t destinationStride) const
{
    for (unsigned i = 0; i < m_destination; ++i) {
        const Contributors& c = m_pixels[i];
        const float* w = m_weights.data() + c.weights;
        const uint8_t* s = source + static_cast<size_t>(c.first) * sourceStride;
        float value = 0.0f;
        for (int k = 0; k < c.count; ++k) {
            float product = static_cast<float>(s[static_cast<size_t>(k) * sourceStride]) * w[k];
            value += product;
        }
        if (c.normalise)
            value /= c.sum;
        destination[static_cast<size_t>(i) * destinationStride] = Clamp(value);
    }
}

void LanczosResampler::ApplyToRows(const uint8_t* const* sourceRows, uint8_t* const* destinationRows,
                                   size_t width) const
{
    std::vector<float> value(width);
    for (unsigned i = 0; i < m_destination; ++i) {
        const Contributors& c = m_pixels[i];
        const float* w = m_weights.data() + c.weights;
        std::fill(value.begin(), value.end(), 0.0f);
        for (int k = 0; k < c.count; ++k) {
            const uint8_t* s = sourceRows[c.first + k];
            float weight = w[k];
            for (size_t x = 0; x < width; ++x) {
                float product = static_cast<float>(s[x]) * weight;
                value[x] += product;
            }
        }
        uint8_t* d = destinationRows[i];
        if (c.normalise) {
            for (size_t x = 0; x < width; ++x)
                d[x] = Clamp(value[x] / c.sum);
        } else {
            for (size_t x = 0; x < width; ++x)
                d[x] = Clamp(value[x]);
        }
    }
}

void LanczosResampler::Free()
{
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_weights.clear();
    m_weights.shrink_to_fit();
    m_source = m_destination = 0;
}
