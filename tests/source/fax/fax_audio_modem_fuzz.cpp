// Fuzz target: line samples into each audio receiver, alone or after a real
// training so that the data states see them too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/fax_modem_trace.h"

namespace {

void Sink(void* user, int bit)
{
    *static_cast<long*>(user) += bit;
}

int Ones(void*)
{
    return 1;
}

// One training and a little data per high-speed mode, made once.
const std::vector<int16_t>& Training(int mode)
{
    static std::vector<int16_t> made[FAX_MODE_V17_14400_SHORT + 1];
    std::vector<int16_t>& t = made[mode];
    // V.17's long training alone takes 1.4 s.
    int length = mode >= FAX_MODE_V17_7200_LONG ? 14000 : 8000;
    if (t.empty()) {
        fax_audio_modem_state state{};
        fax_modem m{};
        fax_audio_modem_bind(&m, &state);
        fax_modem_tx_init(&m, mode, Ones, 0);
        t.resize(static_cast<size_t>(length));
        t.resize(static_cast<size_t>(fax_modem_tx(&m, t.data(), length)));
    }
    return t;
}

}  // namespace

// First octet: mode 0-13 in its low 6 bits (modulo 14), the receiver's flag in
// bit 6, a real training first when bit 7 is set; then 16-bit samples.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The carrier lines of the receivers would flood the fuzzer's output.
    fax_modem_trace_to(nullptr);
    int mode = (data[0] & 0x3F) % (FAX_MODE_V17_14400_SHORT + 1);
    bool trained = (data[0] & 0x80) != 0 && mode != FAX_MODE_V21;
    int flag = (data[0] >> 6) & 1;
    std::vector<int16_t> samples;
    if (trained)
        samples = Training(mode);
    size_t count = (size - 1) / 2;
    for (size_t i = 0; i < count; ++i) {
        int16_t s;
        std::memcpy(&s, data + 1 + 2 * i, 2);
        samples.push_back(s);
    }
    static fax_audio_modem_state state;
    fax_modem m{};
    fax_audio_modem_bind(&m, &state);
    long sum = 0;
    fax_modem_rx_init(&m, mode, Sink, flag);
    fax_modem_set_sink_user(&m, &sum);
    int n = static_cast<int>(samples.size());
    for (int i = 0; i < n; i += 160)
        if (fax_modem_rx(&m, samples.data() + i, n - i < 160 ? n - i : 160) < 0)
            break;
    return 0;
}
