// How much stack a worker job needs: a TLS handshake through libcurl and OpenSSL against a local
// server, then a large, deeply nested XML parse, run inside a worker thread of the configured size.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bindings/engine_table.h"
#include "engine_fixture.h"
#include "foundation/worker_thread.h"
#include "foundation/xml_document.h"
#include "gui_test_support.h"
#include "peer_process.h"
#include "required_programs.h"
#include "test_ports.h"

namespace {

// A byte that a callee happens to set to this value counts as untouched. Zero would be mistaken
// that way more often, as code stores it so much.
constexpr unsigned char kPaint = 0xA5;

// Paints the unused part of this thread's stack below the caller's frame.
__attribute__((no_sanitize("address"), noinline)) void PaintStack(unsigned char* low, size_t margin)
{
    // The margin keeps the loop off this function's own frame, which lies below the frame address.
    // Inlined, the address would be the caller's, hence noinline.
    auto* top = reinterpret_cast<unsigned char*>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - margin);
    // Volatile keeps the stores, which nothing here reads back, from being dropped or turned into
    // a memset call with a frame in the painted area.
    for (volatile unsigned char* p = low; p < top; ++p)
        *p = kPaint;
}

// Bytes from the top of the stack down to the deepest byte that lost its paint.
__attribute__((no_sanitize("address"), noinline)) size_t HighWater(unsigned char* low, unsigned char* high)
{
    // The stack grows down, so the first changed byte from below marks the deepest use. With 1000
    // bytes and the first change at offset 700, the result is 300. With no change it is 0, and the
    // full range means the use reached `low` or went past it.
    unsigned char* p = low;
    while (p < high && *p == kPaint)
        ++p;
    return static_cast<size_t>(high - p);
}

// Takes the whole body and drops it. libcurl treats any other return value as a write error and
// fails the transfer, and without a callback it would write the body to stdout.
size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The job reports through references to atomics owned by the test, which must outlive it. The test
// keeps no pointer to the job itself.
class StackProbe : public CWorkerThread {
public:
    StackProbe(std::string url, std::string caFile, std::atomic<long>& status, std::atomic<size_t>& used,
               std::atomic<bool>& parsed, std::atomic<bool>& completed)
        : m_url(std::move(url)),
          m_caFile(std::move(caFile)),
          m_status(status),
          m_used(used),
          m_parsed(parsed),
          m_completed(completed)
    {
    }
    // Painting, working and measuring happen in this order on one thread, so the result covers the
    // handshake and the parse together: the deeper of the two decides it.
    int64_t Run() override
    {
        pthread_attr_t attributes;
        // Asks for the real bounds of the running thread's stack, not the configured size. `base`
        // is the lowest address and `base + size` the top.
        pthread_getattr_np(pthread_self(), &attributes);
        void* base = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attributes, &base, &size);
        pthread_attr_destroy(&attributes);
        auto* low = static_cast<unsigned char*>(base);
        // Leave the guard page and a little room alone.
        PaintStack(low + 8192, 4096);

        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        // Keeps libcurl from using signals for timeouts, which affect the whole process and not
        // just this thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Stays 0 when the transfer fails, so the test's check for 200 catches it.
        long code = 0;
        if (curl_easy_perform(curl) == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_easy_cleanup(curl);
        m_status = code;

        // Two hundred levels give depth and 20000 items of 43 bytes give bulk: 860000 bytes, and
        // 864200 with the level tags.
        std::string xml;
        for (int i = 0; i < 200; ++i)
            xml += "<level a=\"1\">";
        for (int i = 0; i < 20000; ++i)
            xml += "<item><value>text &amp; more</value></item>";
        for (int i = 0; i < 200; ++i)
            xml += "</level>";
        CxmlDocument document;
        m_parsed = document.LoadBytes(xml.data(), xml.size());

        // The lower bound must match the one given to PaintStack, or bytes that were never painted
        // would count as used.
        m_used = HighWater(low + 8192, low + size);
        return 0;
    }
    bool OnComplete() override
    {
        m_completed = true;
        return false;
    }

private:
    std::string m_url;
    std::string m_caFile;
    std::atomic<long>& m_status;
    std::atomic<size_t>& m_used;
    std::atomic<bool>& m_parsed;
    std::atomic<bool>& m_completed;
};

class WorkerStack : public EngineFixture {
protected:
    void SetUp() override
    {
        // Worker threads are toolkit threads: the toolkit must be up, as in the program.
        REQUIRE_GUI_TOOLKIT();
        EngineFixture::SetUp();
        ASSERT_EQ(Start(), 0);
        // The table can be filled only once the engine has started, and it is emptied again before
        // the engine is torn down.
        EngineApi() = api;
    }
    void TearDown() override
    {
        EngineApi() = CallManagerApi{};
        EngineFixture::TearDown();
    }
};

TEST_F(WorkerStack, HoldsATlsHandshakeAndALargeXmlParse)
{
    REQUIRE_PROGRAMS("openssl");
    TempDir dir;
    std::string key = dir.File("key.pem");
    std::string cert = dir.File("cert.pem");
    // The certificate is self-signed, so the same file serves as the client's CA file. -nodes
    // leaves the key without a passphrase the server would ask for.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                       " -days 2 -subj /CN=127.0.0.1 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    int port = FreeTcpPort();
    PeerProcess server;
    ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                              "-key", key, "-www", "-quiet"},
                             dir.File("server.log")));
    // The server needs time before it listens, so a client tries to connect until one attempt
    // succeeds.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::string probe = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                                " </dev/null >/dev/null 2>&1";
            return std::system(probe.c_str()) == 0;
        },
        std::chrono::seconds(10)));

    std::atomic<long> status{0};
    std::atomic<size_t> used{0};
    std::atomic<bool> parsed{false};
    std::atomic<bool> completed{false};
    // By name, so the resolver's stack use counts too.
    ASSERT_TRUE(RunWorker(
        new StackProbe("https://localhost:" + std::to_string(port) + "/", cert, status, used, parsed, completed)));
    // Completion arrives through the engine's queue, so events have to be processed while waiting.
    // The 20 seconds exceed the transfer's limit of 10, so a failed transfer still gets to
    // complete.
    ASSERT_TRUE(WaitFor(
        [&] {
            api.ProcessEvents();
            return completed.load();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(status.load(), 200);
    EXPECT_TRUE(parsed.load());
    // Means something only together with the two checks above: a job that failed early would also
    // use little stack.
    EXPECT_LT(used.load(), kWorkerStackSize / 2) << "the worker stack leaves less than half spare";
    std::printf("worker stack high-water mark: %zu bytes of %u\n", used.load(), kWorkerStackSize);
    RecordProperty("stack_high_water_bytes", static_cast<int>(used.load()));
}

}  // namespace
