// Lanczos-3 resampling of one dimension of an 8-bit image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A value owned by whoever scales; set up once per pair of sizes, applied to
// any number of rows or columns. No lock: one thread uses it.
class LanczosResampler {
public:
    // The kernel's half-width in source pixels at scale 1.
    static constexpr float kSupport = 3.0f;
    // 1 keeps the kernel as it is; above 1 would soften.
    static constexpr float kBlur = 1.0f;

    // The Lanczos-3 kernel as the weights are built from it.
    static float Kernel(float x);

    // Weights from `source` pixels to `destination` pixels; false (and no
    // weights) when a size is 0.
    bool SetUp(unsigned source, unsigned destination);
    // One destination octet per destination pixel from the source octets; the
    // strides (in octets) pick one channel out of interleaved pixels.
    void Apply(const uint8_t* source, uint8_t* destination) const { Apply(source, 1, destination, 1); }
    void Apply(const uint8_t* source, size_t sourceStride, uint8_t* destination, size_t destinationStride) const;
    // Resamples whole rows at once: row i of the destination is made of the
    // source rows this resampler's pixel i takes, `width` octets each. The
    // same arithmetic as Apply down every column, done row-wise because it
    // walks memory in order.
    void ApplyToRows(const uint8_t* const* sourceRows, uint8_t* const* destinationRows, size_t width) const;
    void Free();

    unsigned SourceSize() const { return m_source; }
    unsigned DestinationSize() const { return m_destination; }
    float Scale() const { return m_scale; }
    float FilterScale() const { return m_filterScale; }
    float Width() const { return m_width; }

    // Per destination pixel.
    struct Contributors {
        int first;       // first source pixel
        int count;       // source pixels used
        bool normalise;  // divide by the weight sum
        float sum;       // the weights added up
        size_t weights;  // index of the first weight
    };
    const Contributors& Pixel(unsigned i) const { return m_pixels[i]; }
    const float* Weights(unsigned i) const { return m_weights.data() + m_pixels[i].weights; }

    // A weighted sum turned into an octet as the resampler does it.
    static uint8_t Clamp(float value)
    {
        if (value < 1.0f)
            return 0;
        if (value > 254.0f)
            return 255;
        return static_cast<uint8_t>(value);
    }

private:
    unsigned m_source = 0;
    unsigned m_destination = 0;
    float m_scale = 0.0f;
    float m_filterScale = 0.0f;
    float m_width = 0.0f;
    std::vector<Contributors> m_pixels;
    std::vector<float> m_weights;
};
