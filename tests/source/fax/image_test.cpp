// One document's conversion on its own thread: what a listener of its ready
// event finds.
#include "fax/image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/appl_event_queue.h"
#include "fax_document_fixtures.h"

namespace {

using namespace fax_doc_test;

// Notes, on the conversion's thread and at the moment the ready record is
// posted, what the conversion says of itself.
class WatchingQueue : public ApplEventQueue {
public:
    WatchingQueue() : ApplEventQueue(nullptr) {}
    int PostMessage(sMessageData_tag* record) override
    {
        const Image* watched = image.load();
        if (record && record->type == EVENT_FAX_DOCUMENT_READY && watched) {
            finishedAtReady = watched->Finished();
            pagesAtReady = watched->Pages() != nullptr;
            readyPosted = true;
        }
        return ApplEventQueue::PostMessage(record);
    }

    std::atomic<const Image*> image{nullptr};
    std::atomic<bool> readyPosted{false};
    std::atomic<bool> finishedAtReady{false};
    std::atomic<bool> pagesAtReady{false};
};

// A GUI sends a document as soon as it hears that it is ready; the pages must
// be there to take by then, or the send fails and the conversion is lost.
TEST(Image, IsFinishedWithItsPagesWhenItsReadyEventGoesOut)
{
    TiffPage page;
    page.rows = 40;
    page.value = [](int x, int y, int) { return (x + y) % 50 < 3 ? 1u : 0u; };
    const std::string path = WriteTiff("image_ready.tif", {page});
    WatchingQueue queue;
    Image image(7, path, &queue, 0, 0.0f, 0.0f);
    queue.image = &image;
    ASSERT_EQ(image.Start(), 0);
    // Long enough for a page under the sanitizers on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!queue.readyPosted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(queue.readyPosted);
    EXPECT_TRUE(queue.finishedAtReady);
    EXPECT_TRUE(queue.pagesAtReady);
}

}  // namespace
