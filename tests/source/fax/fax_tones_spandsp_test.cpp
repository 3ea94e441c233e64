// Our CED and CNG against spandsp's connect-tone detector, and our CED
// detector against spandsp's CED.
#include <gtest/gtest.h>

#include <vector>

#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include "fax/fax_tone_detect.h"
#include "fax/fax_tone_gen.h"

namespace {

struct Reports {
    std::vector<int> tones;
    static void Report(void* user, int code, int, int)
    {
        static_cast<Reports*>(user)->tones.push_back(code);
    }
};

TEST(FaxTonesSpandsp, SpandspHearsOurCedAndCng)
{
    struct Case {
        const char* name;
        bool ced;
        int type;
    };
    const std::vector<Case> cases = {
        {"CED", true, MODEM_CONNECT_TONES_FAX_CED},
        {"CNG", false, MODEM_CONNECT_TONES_FAX_CNG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> s(8000 * 5);
        if (c.ced) {
            fax_ced_gen g;
            fax_ced_gen_init(&g, 8000);
            fax_ced_gen_run(&g, s.data(), static_cast<int>(s.size()));
        } else {
            fax_cng_gen g;
            fax_cng_gen_init(&g, 8000);
            fax_cng_gen_run(&g, s.data(), static_cast<int>(s.size()));
        }
        Reports reports;
        modem_connect_tones_rx_state_t* rx = modem_connect_tones_rx_init(nullptr, c.type, Reports::Report, &reports);
        for (size_t i = 0; i < s.size(); i += 160)
            modem_connect_tones_rx(rx, s.data() + i, 160);
        modem_connect_tones_rx_free(rx);
        ASSERT_FALSE(reports.tones.empty());
        EXPECT_EQ(reports.tones.front(), c.type);
    }
}

TEST(FaxTonesSpandsp, OurCedDetectorHearsSpandspsCed)
{
    modem_connect_tones_tx_state_t* tx = modem_connect_tones_tx_init(nullptr, MODEM_CONNECT_TONES_FAX_CED);
    std::vector<int16_t> s(8000 * 2);
    int n = modem_connect_tones_tx(tx, s.data(), static_cast<int>(s.size()));
    modem_connect_tones_tx_free(tx);
    ASSERT_GT(n, 8000);
    fax_tone_block_detector d;
    fax_ced_detector_init(&d, 8000, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
    int found = 0;
    for (int i = 0; i + 80 <= n && !found; i += 80)
        found = fax_tone_block_detect(&d, s.data() + i, 80);
    EXPECT_EQ(found, 1);
}

}  // namespace
