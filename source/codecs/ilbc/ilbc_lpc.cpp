// Linear prediction of the iLBC coder.
#include "codecs/ilbc/ilbc_lpc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ilbc {

namespace {

// Root search grid over (0, pi) for the LSF conversion: fine enough to separate
// the closest pair the stabiliser allows (0.039 rad).
constexpr int kRootGrid = 512;
// Bisection steps after a sign change: resolution pi / 512 / 2^14.
constexpr int kRootBisections = 14;

constexpr int kHalf = kOrder / 2;

// Value of the symmetric degree-10 polynomial c (c[k] == c[10-k]) on the unit circle,
// with the linear phase removed: c[5] + 2 sum c[k] cos((5-k) w), where x = cos w and
// cos(k w) follows the Chebyshev recursion.
double symmetric_value(const double* c, double x)
{
    double v = c[kHalf];
    double previous = 1.0;  // cos(0 w)
    double current = x;     // cos(1 w)
    for (int k = kHalf - 1; k >= 0; --k) {
        v += 2.0 * c[k] * current;
        const double next = 2.0 * x * current - previous;
        previous = current;
        current = next;
    }
    return v;
}

const std::array<double, kRootGrid + 1>& grid_cosines()
{
    static const auto table = [] {
        std::array<double, kRootGrid + 1> t{};
        for (int i = 0; i <= kRootGrid; ++i)
            t[i] = std::cos(i * std::numbers::pi / kRootGrid);
        return t;
    }();
    return table;
}

int find_roots(const double* c, double* roots)
{
    const auto& grid = grid_cosines();
    const double step = std::numbers::pi / kRootGrid;
    int count = 0;
    double previousV = symmetric_value(c, grid[0]);
    for (int i = 1; i <= kRootGrid && count < kHalf; ++i) {
        const double v = symmetric_value(c, grid[i]);
        if ((previousV <= 0.0 && v > 0.0) || (previousV >= 0.0 && v < 0.0)) {
            double lo = (i - 1) * step, hi = i * step, vlo = previousV;
            for (int b = 0; b < kRootBisections; ++b) {
                const double mid = 0.5 * (lo + hi);
                const double vm = symmetric_value(c, std::cos(mid));
                if ((vm <= 0.0) == (vlo <= 0.0)) {
                    lo = mid;
                    vlo = vm;
                } else {
                    hi = mid;
                }
            }
            roots[count++] = 0.5 * (lo + hi);
        }
        previousV = v;
    }
    return count;
}

}  // namespace

Lpc lsf_to_lpc(const Lsf& lsf)
{
    // P(z) holds the even-indexed frequencies and a root at z = -1, Q(z) the odd
    // ones and a root at z = 1; A(z) = (P(z) + Q(z)) / 2.
    double p[kOrder + 2] = {1.0};
    double q[kOrder + 2] = {1.0};
    int degree = 0;
    for (int k = 0; k < kHalf; ++k) {
        const double cp = -2.0 * std::cos(static_cast<double>(lsf[2 * k]));
        const double cq = -2.0 * std::cos(static_cast<double>(lsf[2 * k + 1]));
        for (int i = degree + 2; i >= 2; --i) {
            p[i] += cp * p[i - 1] + p[i - 2];
            q[i] += cq * q[i - 1] + q[i - 2];
        }
        p[1] += cp * p[0];
        q[1] += cq * q[0];
        degree += 2;
    }
    Lpc a{};
    a[0] = 1.0f;
    for (int i = 1; i <= kOrder; ++i) {
        const double pi = p[i] + p[i - 1];  // times (1 + z^-1)
        const double qi = q[i] - q[i - 1];  // times (1 - z^-1)
        a[i] = static_cast<float>(0.5 * (pi + qi));
    }
    return a;
}

bool lpc_to_lsf(const Lpc& a, Lsf& lsf)
{
    double p[kOrder + 2];
    double q[kOrder + 2];
    for (int k = 0; k <= kOrder + 1; ++k) {
        const double ak = k <= kOrder ? a[k] : 0.0;
        const double ar = (kOrder + 1 - k) <= kOrder ? a[kOrder + 1 - k] : 0.0;
        p[k] = ak + ar;
        q[k] = ak - ar;
    }
    // Remove the trivial roots at z = -1 and z = 1.
    double pr[kOrder + 1];
    double qr[kOrder + 1];
    pr[0] = p[0];
    qr[0] = q[0];
    for (int k = 1; k <= kOrder; ++k) {
        pr[k] = p[k] - pr[k - 1];
        qr[k] = q[k] + qr[k - 1];
    }
    double pRoots[kHalf];
    double qRoots[kHalf];
    if (find_roots(pr, pRoots) != kHalf || find_roots(qr, qRoots) != kHalf)
        return false;
    for (int k = 0; k < kHalf; ++k) {
        if (pRoots[k] >= qRoots[k] || (k > 0 && qRoots[k - 1] >= pRoots[k]))
            return false;
        lsf[2 * k] = static_cast<float>(pRoots[k]);
        lsf[2 * k + 1] = static_cast<float>(qRoots[k]);
    }
    return true;
}

Lpc levinson_durbin(const float* r)
{
    Lpc out{};
    out[0] = 1.0f;
    if (r[0] <= 0.0f)
        return out;
    double a[kLpcLength] = {1.0};
    double tmp[kLpcLength];
    double error = r[0];
    for (int m = 1; m <= kOrder; ++m) {
        double acc = r[m];
        for (int i = 1; i < m; ++i)
            acc += a[i] * r[m - i];
        const double k = -acc / error;
        for (int i = 1; i < m; ++i)
            tmp[i] = a[i] + k * a[m - i];
        for (int i = 1; i < m; ++i)
            a[i] = tmp[i];
        a[m] = k;
        error *= (1.0 - k * k);
        if (error <= 0.0)
            break;
    }
    for (int i = 0; i < kLpcLength; ++i)
        out[i] = static_cast<float>(a[i]);
    return out;
}

void lsf_quantize(const Lsf& lsf, int* indices, Lsf& quantized)
{
    int offset = 0;
    int cbOffset = 0;
    for (int s = 0; s < kLsfSplits; ++s) {
        const int dim = kLsfSplitDim[s];
        int best = 0;
        float bestError = 0.0f;
        for (int e = 0; e < kLsfSplitSize[s]; ++e) {
            const float* entry = &kLsfCodebook[cbOffset + e * dim];
            float error = 0.0f;
            for (int d = 0; d < dim; ++d) {
                const float diff = lsf[offset + d] - entry[d];
                error += diff * diff;
            }
            if (e == 0 || error < bestError) {
                best = e;
                bestError = error;
            }
        }
        indices[s] = best;
        for (int d = 0; d < dim; ++d)
            quantized[offset + d] = kLsfCodebook[cbOffset + best * dim + d];
        offset += dim;
        cbOffset += kLsfSplitSize[s] * dim;
    }
}

Lsf lsf_dequantize(const int* indices)
{
    Lsf out{};
    int offset = 0;
    int cbOffset = 0;
    for (int s = 0; s < kLsfSplits; ++s) {
        const int dim = kLsfSplitDim[s];
        for (int d = 0; d < dim; ++d)
            out[offset + d] = kLsfCodebook[cbOffset + indices[s] * dim + d];
        offset += dim;
        cbOffset += kLsfSplitSize[s] * dim;
    }
    return out;
}

void lsf_stabilize(Lsf& lsf)
{
    constexpr float kMinDistance = 0.039f;  // about 50 Hz
    constexpr float kHalfDistance = kMinDistance / 2.0f;
    constexpr float kLowest = 0.01f;
    constexpr float kHighest = 3.14f;
    constexpr int kPasses = 2;  // one push can close the gap on the other side
    for (int pass = 0; pass < kPasses; ++pass) {
        for (int k = 0; k < kOrder - 1; ++k) {
            if (lsf[k + 1] - lsf[k] < kMinDistance) {
                if (lsf[k + 1] < lsf[k]) {
                    const float low = lsf[k + 1];
                    lsf[k + 1] = lsf[k] + kHalfDistance;
                    lsf[k] = low - kHalfDistance;
                } else {
                    lsf[k] -= kHalfDistance;
                    lsf[k + 1] += kHalfDistance;
                }
            }
            if (lsf[k] < kLowest)
                lsf[k] = kLowest;
            if (lsf[k] > kHighest)
                lsf[k] = kHighest;
        }
    }
    // The passes mend what an encoder's indices give. Indices no encoder made
    // can leave the vector out of order, or its top at or past pi: the
    // synthesis filter would be unstable, and the output would grow without
    // bound through the frames after it. Such a vector is sorted and spread
    // to the minimum distance within the bounds.
    bool stable = lsf[0] > 0.0f && lsf[kOrder - 1] < std::numbers::pi_v<float>;
    for (int k = 0; stable && k < kOrder - 1; ++k)
        stable = lsf[k + 1] > lsf[k];
    if (stable)
        return;
    std::sort(lsf.begin(), lsf.end());
    lsf[0] = std::max(lsf[0], kLowest);
    for (int k = 1; k < kOrder; ++k)
        lsf[k] = std::max(lsf[k], lsf[k - 1] + kMinDistance);
    lsf[kOrder - 1] = std::min(lsf[kOrder - 1], kHighest);
    for (int k = kOrder - 2; k >= 0; --k)
        lsf[k] = std::min(lsf[k], lsf[k + 1] - kMinDistance);
}

namespace {

Lpc interpolated(const Lsf& a, const Lsf& b, float weightOfA)
{
    Lsf mix;
    for (int i = 0; i < kOrder; ++i)
        mix[i] = weightOfA * a[i] + (1.0f - weightOfA) * b[i];
    return lsf_to_lpc(mix);
}

}  // namespace

void interpolate_lpc(bool mode30, const Lsf& previous, const Lsf& first, const Lsf& second, Lpc* perSubBlock)
{
    if (mode30) {
        // The first sub-block sits between the frames, the rest between this frame's two vectors.
        perSubBlock[0] = interpolated(previous, first, kLsfWeights30[0]);
        for (int i = 1; i < 6; ++i)
            perSubBlock[i] = interpolated(first, second, kLsfWeights30[i]);
    } else {
        for (int i = 0; i < 4; ++i)
            perSubBlock[i] = interpolated(previous, first, kLsfWeights20[i]);
    }
}

void LpcAnalyzer::analyze(const float* block, bool mode30, Lsf* out)
{
    const ModeInfo& info = mode_info(mode30);
    const int start = kLpcLookback + kMaxBlockLength - info.blockLength;
    for (int i = 0; i < info.blockLength; ++i)
        m_buffer[start + i] = block[i];

    for (int set = 0; set < info.lsfSets; ++set) {
        // The last analysis looks at the newest samples with an asymmetric window;
        // an earlier one (30 ms frames) is centred with a symmetric window.
        float windowed[kMaxBlockLength];
        const bool last = set == info.lsfSets - 1;
        const float* source = last ? &m_buffer[kLpcLookback] : &m_buffer[0];
        const auto& window = last ? kLpcAsymWindow : kLpcWindow;
        for (int i = 0; i < kMaxBlockLength; ++i)
            windowed[i] = source[i] * window[i];
        float r[kLpcLength];
        for (int lag = 0; lag <= kOrder; ++lag) {
            double acc = 0.0;
            for (int i = lag; i < kMaxBlockLength; ++i)
                acc += static_cast<double>(windowed[i]) * windowed[i - lag];
            r[lag] = static_cast<float>(acc) * kLpcLagWindow[lag];
        }
        const Lpc a = bandwidth_expand(levinson_durbin(r), kChirpSynthesis);
        Lsf lsf;
        if (lpc_to_lsf(a, lsf))
            m_lastGood = lsf;
        out[set] = m_lastGood;
    }
    for (int i = 0; i < kLpcLookback; ++i)
        m_buffer[i] = m_buffer[kMaxBlockLength + i];
}

}  // namespace ilbc
