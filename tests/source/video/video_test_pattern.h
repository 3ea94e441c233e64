// Synthetic YUV 4:2:0 pictures for the video tests, and how close a decoded one came.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace videotest {

// Planes after each other without gaps, as SendVideoFrame takes them: smooth
// gradients with a bright square that moves a little with every picture.
inline std::vector<uint8_t> Pattern(int width, int height, int index)
{
    std::vector<uint8_t> data(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t* y = data.data();
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            int value = 16 + (col * 180) / width + (row * 40) / height;
            const int left = (index * 2) % (width / 2), top = height / 4;
            if (col >= left && col < left + width / 4 && row >= top && row < top + height / 4)
                value = 235;
            y[row * width + col] = static_cast<uint8_t>(value);
        }
    uint8_t* u = y + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
    for (int row = 0; row < height / 2; ++row)
        for (int col = 0; col < width / 2; ++col) {
            u[row * (width / 2) + col] = static_cast<uint8_t>(64 + (col * 128) / (width / 2));
            v[row * (width / 2) + col] = static_cast<uint8_t>(192 - (row * 128) / (height / 2));
        }
    return data;
}

// Luma PSNR in dB of a decoded plane (with its line size) against the pattern.
inline double LumaPsnr(const std::vector<uint8_t>& reference, int width, int height, const uint8_t* y,
                       int lineSize)
{
    double squared = 0.0;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            const double d = double(reference[row * width + col]) - double(y[row * lineSize + col]);
            squared += d * d;
        }
    const double mse = squared / (double(width) * height);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace videotest
