// Pulse shaping and carrier.
#include "fax/fax_qam_tx.h"

#include <algorithm>
#include <cmath>

#include "fax/fax_sine.h"

// Turns symbols into samples on a carrier. For each sample the sub-step counter advances, a new
// symbol is pulled from the source when a symbol period is over, and the symbols still under the
// pulse are summed and mixed up to the carrier. The counter, symbol history and phase live in the
// record, so successive calls continue the signal without a seam.
void fax_qam_tx_init(fax_qam_tx* tx, const fax_qam_tx_shape& shape, fax_qam_symbol_source next, void* modem)
{
    fax_sine_init();
    tx->shape = shape;
    tx->next = next;
    tx->modem = modem;
    std::fill(tx->symbols, tx->symbols + FAX_QAM_TX_MAX_SYMBOLS, std::complex<float>());
    // The first sub-step takes the first symbol.
    tx->substep = shape.substeps_per_symbol - 1;
    tx->phase = 0;
    tx->increment = static_cast<uint32_t>(static_cast<uint64_t>(shape.carrier_hz) * (uint64_t{1} << 32) / FAX_SAMPLE_RATE);
    tx->ended = 0;
}

int fax_qam_tx_run(fax_qam_tx* tx, int16_t* samples, int n)
{
    const fax_qam_tx_shape& s = tx->shape;
    // Symbols under the pulse, rounded up: 41 taps at 10 sub-steps make 5. It must not exceed
    // FAX_QAM_TX_MAX_SYMBOLS.
    int span = (s.taps + s.substeps_per_symbol - 1) / s.substeps_per_symbol;
    for (int i = 0; i < n; ++i) {
        for (int step = 0; step < s.substeps_per_sample; ++step) {
            if (++tx->substep >= s.substeps_per_symbol) {
                std::complex<float> next = tx->next(tx);
                if (tx->ended)
                    return i;
                std::copy_backward(tx->symbols, tx->symbols + span - 1, tx->symbols + span);
                tx->symbols[0] = next;
                tx->substep = 0;
            }
        }
        std::complex<float> baseband;
        // At sub-step 3 the newest four symbols meet taps 3, 13, 23 and 33; the fifth would need
        // tap 43 of 41 and is left out.
        for (int j = 0, tap = tx->substep; j < span && tap < s.taps; ++j, tap += s.substeps_per_symbol)
            baseband += tx->symbols[j] * s.pulse[tap];
        uint32_t p = tx->phase >> 16;
        float out = s.amplitude * (baseband.real() * fax_cos(p) - baseband.imag() * fax_sin(p));
        samples[i] = static_cast<int16_t>(std::clamp(std::lround(out), -32768L, 32767L));
        tx->phase += tx->increment;
    }
    return n;
}
