// Trusted root certificates from PEM files and texts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "callback_recorder.h"
#include "log_capture.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "test_ca.h"
#include "test_ports.h"

namespace {

class SipCertificatesTest : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        MakeManager(0, true);
    }

    // The stream is a temporary, so the text is flushed and closed before the path is returned and
    // the manager opens the file. Writing to a name already used replaces the old content, which
    // lets successive cases share roots.pem.
    std::string File(const std::string& name, const std::string& text)
    {
        std::string path = folder.File(name);
        std::ofstream(path) << text;
        return path;
    }

    TempDir folder;
};

TEST_F(SipCertificatesTest, TextsAndFilesAddEveryCertificateUpToTheFirstThatDoesNotRead)
{
    TempDir first, second;
    TestCa one(first.Path().string(), "KQ Root One");
    TestCa two(second.Path().string(), "KQ Root Two");
    ASSERT_TRUE(one.Valid() && two.Valid());
    const std::string both = one.CaPem() + two.CaPem();
    struct Case {
        const char* name;
        std::string pem;
        long size;  // -1: the whole text
        // 0 as soon as one certificate was added, -2 when none was.
        long result;
        int added;
    };
    // Reading stops at the first certificate that fails, and those before it still count. Cutting
    // 100 bytes into the second certificate gives 0 with one added, while the first 200 bytes of
    // the first certificate give -2 with none.
    const Case cases[] = {
        {"one", one.CaPem(), -1, 0, 1},
        {"two", both, -1, 0, 2},
        {"two then garbage", both + "-----BEGIN CERTIFICATE-----\nnot base64 at all\n", -1, 0, 2},
        {"cut in the middle of the second", both, static_cast<long>(one.CaPem().size() + 100), 0, 1},
        {"cut in the middle of the first", both, 200, -2, 0},
        {"no certificate", "hello\n", -1, -2, 0},
    };
    // All cases use one manager, so certificates from earlier cases come round again. A repeated
    // certificate is still logged and counted as added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long size = c.size < 0 ? static_cast<long>(c.pem.size()) : c.size;
        LogCapture log;
        EXPECT_EQ(manager->AddCertificatesFromBuffer(c.pem.data(), size), c.result);
        EXPECT_EQ(log.Count("AddCertificates: added " + std::to_string(c.added) + " certs"), 1) << log.Text();
        EXPECT_EQ(log.Count("AddCertificates: adding "), c.added);
        // Only whole texts are repeated through a file, since a cut is expressed by the size
        // argument. The log is cleared first so that the file's summary line is counted apart from
        // the buffer's.
        if (c.size < 0) {
            log.Clear();
            EXPECT_EQ(manager->AddCertificates(File("roots.pem", c.pem).c_str()), c.result);
            EXPECT_EQ(log.Count("AddCertificates: added " + std::to_string(c.added) + " certs"), 1);
        }
    }
    LogCapture log;
    EXPECT_EQ(manager->AddCertificatesFromBuffer(one.CaPem().data(), static_cast<long>(one.CaPem().size())), 0);
    EXPECT_EQ(log.Count("AddCertificates: adding /CN=KQ Root One"), 1) << log.Text();
}

TEST_F(SipCertificatesTest, MissingInputAddsNothing)
{
    LogCapture log;
    EXPECT_EQ(manager->AddCertificates(folder.File("absent.pem").c_str()), -2);
    EXPECT_EQ(log.Count("AddCertificates: error opening " + folder.File("absent.pem")), 1) << log.Text();
    EXPECT_EQ(manager->AddCertificates(nullptr), -2);
    EXPECT_EQ(manager->AddCertificatesFromBuffer(nullptr, 10), -2);
    EXPECT_EQ(manager->AddCertificatesFromBuffer("x", 0), -2);
    EXPECT_EQ(manager->AddCertificatesFromBuffer("x", -4), -2);
    // Input refused at this stage never gets as far as the summary line. A readable text without
    // certificates, such as "hello", does log one, with a count of 0.
    EXPECT_EQ(log.Count("AddCertificates: added"), 0);
}

}  // namespace
