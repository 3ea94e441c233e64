// The error-correction block store: a coded page cut into FCD frames, RCP,
// and the block of the frames a PPR selects, read back through HDLC.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/hdlc.h"
#include "fax/t4_ecm_store.h"
#include "fax/t4_pages.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::Quiet;

using Bytes = std::vector<uint8_t>;

// A page store holding one coded page of `rows` rows of alternating pels.
struct CodedPage {
    t4_pages pages{};
    Bytes doc;

    explicit CodedPage(int rows)
    {
        // All rows get the same octet; the number of rows therefore decides how much coded data
        // the tests have to cut up.
        fax_chunk* page = fax_chunk_new(FAX_PAGE_ROW_OCTETS, rows);
        std::fill(page->data, page->data + FAX_PAGE_ROW_OCTETS * rows, uint8_t{0x35});
        lnode* queue = nullptr;
        lputend(&queue, page);
        t4_pages_open(&pages, Quiet, queue, rows);
        pages_init(&pages, 0, 0);
        int length = 0;
        // Makes the page the current one, from which t4_ecm_build then reads. The copy in doc is
        // what the frames are compared with.
        const uint8_t* coded = t4_pages_next(&pages, &length);
        doc.assign(coded, coded + length);
    }
    ~CodedPage() { t4_pages_free(&pages); }
    // A copy would free the same pages a second time in its destructor.
    CodedPage(const CodedPage&) = delete;
    CodedPage& operator=(const CodedPage&) = delete;
};

// Every frame in a word buffer, as an HDLC receiver finds it: information
// octets, and "bad" for a failing FCS or "final" for a final frame.
std::vector<Bytes> Frames(const uint16_t* words, int count)
{
    // Serves as the receiver's user object. The frames are expected to have a good FCS and not to
    // be final, since neither FCD nor RCP is sent as final here.
    struct Collect {
        std::vector<Bytes> frames;
        static int Frame(void* user, const uint8_t* frame, int length)
        {
            uint8_t info[HDLC_RX_BUFFER];
            int final = 0;
            int n = hdlc_frame_check(&final, frame, length, info, HDLC_RX_BUFFER);
            EXPECT_GT(n, 0);
            EXPECT_EQ(final, 0);
            // A failed check gives a count that is not positive, which must not reach the end of
            // the range; such a frame is kept as an empty entry.
            static_cast<Collect*>(user)->frames.emplace_back(info, info + (n > 0 ? n : 0));
            return 0;
        }
    } collect;
    hdlc_tx_state tx;
    hdlc_rx_state rx;
    uint8_t buffer[HDLC_RX_BUFFER];
    hdlc_tx_init(&tx, HDLC_PREAMBLE_FLAGS, words, count);
    hdlc_rx_init(&rx, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, buffer, HDLC_RX_BUFFER, &collect, Collect::Frame);
    // Sends the words as a bit stream straight into the receiver until the transmitter returns -1,
    // so the frames are judged after real flag and stuffing handling.
    for (int bit; (bit = hdlc_tx(&tx)) >= 0;)
        hdlc_rx(&rx, bit);
    return collect.frames;
}

// Builds the information octets expected of one FCD frame. The number is sent bit-reversed, so
// frame 1 carries 0x80. A frame at the end of the page is short and not padded: from 64 in a
// document of 100 octets, 36 are left. The start must lie within the document.
Bytes Fcd(int number, const Bytes& doc, size_t from, size_t size)
{
    Bytes frame = {T30_FCF_FCD, rev[number]};
    size_t to = std::min(doc.size(), from + size);
    frame.insert(frame.end(), doc.begin() + static_cast<long>(from), doc.begin() + static_cast<long>(to));
    return frame;
}

TEST(T4EcmStore, OnlyFrameSizes64And256)
{
    for (int size : {0, 32, 63, 128, 255, 512, -64}) {
        t4_ecm_store store{};
        EXPECT_EQ(t4_ecm_init(&store, size), -1) << size;
        // The store is freed after a refused set-up too, so freeing has to cope with that.
        t4_ecm_free(&store);
    }
}

TEST(T4EcmStore, PageIsCutIntoBlocksOfFcdFramesClosedByRcp)
{
    struct Case {
        const char* name;
        int frameSize;
        int rows;
    };
    const std::vector<Case> cases = {
        {"256-octet frames, one block", 256, 12},
        {"64-octet frames, several blocks", 64, 40},
    };
    for (const Case& c : cases) {
        CodedPage page(c.rows);
        t4_ecm_store store{};
        ASSERT_EQ(t4_ecm_init(&store, c.frameSize), 0) << c.name;
        size_t offset = 0;
        int blocks = 0;
        // Each call builds the next block and returns its number of FCD frames; 0 means that the
        // page is used up.
        while (int frames = t4_ecm_build(&store, &page.pages)) {
            int count = 0;
            const uint16_t* block = t4_ecm_block(&store, &count);
            ASSERT_NE(block, nullptr) << c.name;
            std::vector<Bytes> expected;
            // Frame numbers start at 0 again in each block, while offset runs on through the
            // document.
            for (int i = 0; i < frames; ++i)
                expected.push_back(Fcd(i, page.doc, offset + static_cast<size_t>(i * c.frameSize),
                                       static_cast<size_t>(c.frameSize)));
            for (int i = 0; i < T4_ECM_RCP_COPIES; ++i)
                expected.push_back({T30_FCF_RCP});
            EXPECT_EQ(Frames(block, count), expected) << c.name << " block " << blocks;
            for (int i = 1; i <= T4_ECM_TRAILING_FLAGS; ++i)
                EXPECT_EQ(block[count - i], HDLC_FLAG_WORD);
            // Counts full frames, so after a short last frame it may lie beyond the document's
            // end.
            offset += static_cast<size_t>(frames * c.frameSize);
            ++blocks;
            EXPECT_LE(frames, T4_ECM_MAX_FRAMES);
        }
        EXPECT_GE(offset, page.doc.size()) << c.name;
        // Rounds up to whole blocks: a document that just fills one block gives 1, and one octet
        // more gives 2.
        EXPECT_EQ(blocks, static_cast<int>((page.doc.size() + T4_ECM_MAX_FRAMES * c.frameSize - 1) /
                                           (T4_ECM_MAX_FRAMES * static_cast<size_t>(c.frameSize))))
            << c.name;
        EXPECT_TRUE(t4_pages_read_done(&page.pages)) << c.name;
        t4_ecm_free(&store);
    }
}

TEST(T4EcmStore, PprSelectsTheFramesSentAgain)
{
    CodedPage page(6);
    t4_ecm_store store{};
    ASSERT_EQ(t4_ecm_init(&store, 64), 0);
    int frames = t4_ecm_build(&store, &page.pages);
    ASSERT_GT(frames, 9);
    // The most significant bit of an octet stands for the lowest frame: 0x40 is frame 1, 0x01
    // frame 7, and 0x04 in the second octet is 8 + 5 = 13.
    uint8_t map[T4_ECM_MAP_OCTETS] = {};
    map[0] = 0x40 | 0x01;  // frames 1 and 7
    map[1] = 0x04;         // frame 13
    t4_ecm_select(&store, map);
    int count = 0;
    const uint16_t* block = t4_ecm_block(&store, &count);
    ASSERT_NE(block, nullptr);
    // The frames chosen keep their original numbers and contents, in ascending order, and the RCP
    // frames close this block as well.
    std::vector<Bytes> expected = {Fcd(1, page.doc, 64, 64), Fcd(7, page.doc, 7 * 64, 64), Fcd(13, page.doc, 13 * 64, 64),
                                   {T30_FCF_RCP}, {T30_FCF_RCP}, {T30_FCF_RCP}};
    EXPECT_EQ(Frames(block, count), expected);
    // An FCD frame is address, control, FCF, number, 64 octets and FCS, an
    // RCP address, control, FCF and FCS; each with its two flags.
    EXPECT_EQ(count, 3 * 72 + 3 * 7 + T4_ECM_TRAILING_FLAGS);
    t4_ecm_free(&store);
}

}  // namespace
