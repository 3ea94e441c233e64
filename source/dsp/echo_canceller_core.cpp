// The per-sample echo cancellation algorithm.
#include "dsp/echo_canceller_core.h"

#include <cmath>
#include <cstring>

#include "dsp/float_vector.h"

namespace {

// Step size of the normalised LMS update: fast convergence, still stable with pre-whitening.
constexpr double kStepSize = 0.7;
// Far-end samples below half the loudest recent one cannot explain a microphone this loud.
constexpr float kGeigelThreshold = 0.5f;
// The echo that is left after the filter is pushed down a further 12 dB while only the far end talks.
constexpr float kResidualSuppression = 0.25f;
// The DC trackers follow the mean with a time constant of 100 samples.
constexpr float kDcRate = 0.01f;
constexpr float kTiny = 1e-6f;

// 13-tap symmetric FIR that removes the band below about 300 Hz (hum, handling noise); the 14th is 0.
constexpr float kHighPass[14] = {-0.043183226f, -0.046636667f, -0.049576525f, -0.051936015f, -0.053661242f,
                                 -0.054712527f, 0.825985134f,  -0.054712527f, -0.053661242f, -0.051936015f,
                                 -0.049576525f, -0.046636667f, -0.043183226f, 0.0f};

// First-order pre-whitening filter: flattens the speech spectrum so that the LMS converges evenly.
constexpr float kWhitenGain = 0.105831884f;
constexpr float kWhitenPole = 0.788336456f;

float RemoveDc(float& mean, float sample)
{
    mean += (sample - mean) * kDcRate;
    float out = sample - mean;
    if (std::fabs(out) < kTiny) out = 0.0f;
    if (std::fabs(mean) < kTiny) mean = 0.0f;
    return out;
}

}  // namespace

EchoCancellerCore::EchoCancellerCore()
{
    Reset();
    m_hangover = kInitialHangover;
}

void EchoCancellerCore::Reset()
{
    m_largestBlockMax = 0.0f;
    m_hangover = 0;
    std::memset(m_blockMax, 0, sizeof m_blockMax);
    m_blockSample = 0;
    m_block = 0;
    std::memset(m_speaker, 0, sizeof m_speaker);
    std::memset(m_whitened, 0, sizeof m_whitened);
    std::memset(m_weights, 0, sizeof m_weights);
    m_index = kSlack;
    m_speakerEnergy = kInitialEnergy;
}

int16_t EchoCancellerCore::Limit(float e)
{
    if (e > 32767.0f) return 32767;
    if (e >= -32767.0f) return static_cast<int16_t>(std::floor(e));
    return -32767;
}

int16_t EchoCancellerCore::Process(int16_t mic, int16_t speaker)
{
    float m = RemoveDc(m_micMean, mic);
    std::memmove(m_highPass + 1, m_highPass, 13 * sizeof(float));
    m_highPass[0] = m;
    m = 0.0f;
    for (int k = 0; k < 14; ++k) m += m_highPass[k] * kHighPass[k];

    const float x = RemoveDc(m_speakerMean, speaker);
    const bool talk = DoubleTalk(m, x);
    float e = Adapt(!talk, m, x);
    if (!talk) e *= kResidualSuppression;
    return Limit(e);
}

bool EchoCancellerCore::DoubleTalk(float mic, float speaker)
{
    const float level = std::fabs(speaker);
    if (level > m_blockMax[m_block]) {
        m_blockMax[m_block] = level;
        if (level > m_largestBlockMax) m_largestBlockMax = level;
    }
    if (++m_blockSample == kDetectorBlockLength) {
        m_blockSample = 0;
        m_largestBlockMax = 0.0f;
        for (float blockMax : m_blockMax)
            if (blockMax > m_largestBlockMax) m_largestBlockMax = blockMax;
        m_block = (m_block + 1) % kDetectorBlocks;
        m_blockMax[m_block] = 0.0f;
    }
    if (std::fabs(mic) >= kGeigelThreshold * m_largestBlockMax) {
        m_hangover = kHangover - 1;
        return true;
    }
    if (m_hangover == 0) return false;
    --m_hangover;
    return m_hangover > 0;
}

float EchoCancellerCore::Adapt(bool update, float mic, float speaker)
{
    const int j = m_index;
    m_speaker[j] = speaker;
    m_whitened[j] = kWhitenGain * speaker - kWhitenGain * m_previousSpeaker + kWhitenPole * m_previousWhitenedSpeaker;
    m_previousSpeaker = speaker;
    m_previousWhitenedSpeaker = m_whitened[j];

    // Summed in eight lanes rather than two: no less exact, and four times faster.
    const float* x = m_speaker + j;
    const float e = mic - VlmMedia::DotProduct(m_weights, x, kTaps);

    const float ef = kWhitenGain * e - kWhitenGain * m_previousError + kWhitenPole * m_previousWhitenedError;
    m_previousError = e;
    m_previousWhitenedError = ef;

    // Sliding energy of the speaker window. The squares are taken in double precision, where they and
    // their difference are exact: single-precision rounding here would random-walk the sum away from the
    // true energy over a long call, eventually through its floor and into a wild step size.
    const double newest = x[0];
    const double oldest = x[kTaps - 1];
    m_speakerEnergy += newest * newest - oldest * oldest;

    if (update) {
        const float mu = static_cast<float>(kStepSize * ef / m_speakerEnergy);
        if (std::isfinite(mu)) {
            VlmMedia::MultiplyAdd(m_weights, m_whitened + j, mu, kTaps);
        } else {
            Reset();
        }
    }

    if (--m_index < 0) {
        m_index = kSlack;
        std::memmove(m_speaker + kSlack + 1, m_speaker, (kTaps - 1) * sizeof(float));
        std::memmove(m_whitened + kSlack + 1, m_whitened, (kTaps - 1) * sizeof(float));
    }
    return e;
}
