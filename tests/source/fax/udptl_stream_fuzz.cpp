// Fuzz target: datagrams from the far end into a fax stream's engine, as the
// stream's loop hands them over, with the engine's time steps between them;
// received pages go to a sink that checks the page cap.
//
// Input: the first octet picks the mode (bit 0 set: sending two small pages,
// else receiving); then operations until the input runs out:
//   0x00-0x7F  a datagram: the next two octets are its length (big-endian),
//              the octets follow.
//   0x80-0xFF  time: the engine advances (op - 0x7F) steps of 20 ms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fax/fax_chunk.h"
#include "fax/fax_doc_base.h"
#include "fax/pointer_list.h"
#include "fax/udptl_stream.h"

namespace {

constexpr int kStep = 160;

class PageSink : public FaxDocBase {
public:
    PageSink() : FaxDocBase(nullptr, 0) {}
    int Start() override { return 0; }
    void AddPage(std::unique_ptr<G3Page> page) override
    {
        if (!page || page->data.size() > UdptlStream::kMaxPageOctets)
            std::abort();
    }
};

lnode* TwoPages()
{
    lnode* pages = nullptr;
    for (int p = 0; p < 2; ++p) {
        fax_chunk* page = fax_chunk_new(FAX_PAGE_ROW_OCTETS, 24);
        for (int i = 0; i < page->length * page->rows; ++i)
            page->data[i] = static_cast<uint8_t>(i * 7 + p);
        lputend(&pages, page);
    }
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    PageSink sink;
    const bool sending = (data[0] & 1) != 0;
    UdptlStream stream(0, 0, 0x7F000001, 9, FaxCap(), 1, nullptr, sending ? nullptr : &sink);
    stream.StartEngine(sending ? UdptlStream::kTransmit : UdptlStream::kReceive, sending ? TwoPages() : nullptr,
                       "fuzz");
    bool running = true;
    size_t i = 1;
    while (i < size) {
        const uint8_t op = data[i++];
        if (op >= 0x80) {
            for (int s = 0; s < op - 0x7F && running; ++s) {
                int out = 0;
                running = stream.StepEngine(kStep, &out) >= 0 && out > 0;
            }
            continue;
        }
        if (size - i < 2)
            break;
        size_t length = (static_cast<size_t>(data[i]) << 8) | data[i + 1];
        i += 2;
        if (length > size - i)
            length = size - i;
        if (length > UdptlStream::kMaxDatagram)
            length = UdptlStream::kMaxDatagram;
        stream.ProcessDatagram(data + i, static_cast<int>(length));
        i += length;
    }
    return 0;
}
