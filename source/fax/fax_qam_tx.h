// The pulse shaping and carrier of the high-speed fax transmitters (V.27 ter,
// V.29): symbols in, 8 kHz samples out.
#pragma once

#include <complex>
#include <cstdint>

constexpr int FAX_QAM_TX_MAX_SYMBOLS = 32;  // symbols under the longest pulse, twice

struct fax_qam_tx;
// The next symbol; sets tx->ended when there is none (the call stops there).
using fax_qam_symbol_source = std::complex<float> (*)(fax_qam_tx* tx);

struct fax_qam_tx_shape {
    int substeps_per_sample;  // the pulse filter's rate over 8 kHz
    int substeps_per_symbol;
    int taps;
    const float* pulse;
    float amplitude;
    int carrier_hz;
};

// Owned by one modem dispatcher, on its thread.
struct fax_qam_tx {
    fax_qam_tx_shape shape;
    fax_qam_symbol_source next;
    void* modem;  // the modem the symbols come from
    std::complex<float> symbols[FAX_QAM_TX_MAX_SYMBOLS];  // newest first
    int substep;  // since the newest symbol
    uint32_t phase;
    uint32_t increment;
    int ended;
};

void fax_qam_tx_init(fax_qam_tx* tx, const fax_qam_tx_shape& shape, fax_qam_symbol_source next, void* modem);
// Samples produced; fewer than n once the symbol source ended.
int fax_qam_tx_run(fax_qam_tx* tx, int16_t* samples, int n);
