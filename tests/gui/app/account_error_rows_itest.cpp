// The contacts page's error rows from real registrars: kamailio refusing a wrong password, and sipp out of
// service with Retry-After, whose count falls once a second however often the page repaints.
#include <chrono>

#include "app/page_contact.h"
#include "contact_list_fixture.h"
#include "kamailio_peer.h"
#include "required_programs.h"
#include "sipp_peer.h"

using namespace std::chrono_literals;

namespace {

class AccountErrorRowsTest : public PageTest {
protected:
    void TearDown() override
    {
        CAccount::SetRetryClock(nullptr);
        PageTest::TearDown();
    }
    // The phone model on the real engine with alice at `host`, and the contacts page listing its errors.
    void Start(const std::string& host, const std::string& password)
    {
        phone.reset();
        DetachEngine();
        SetEngineTableFiller(nullptr);
        EngineTableDouble::Instance().StandInAccounts(false);
        WriteSettingsFile("Config.xml",
                          ConfigWithAccounts("<account><name>alice</name><username>alice</username><password>" +
                                                 password + "</password><host>" + host +
                                                 "</host><context>127.0.0.1</context></account>",
                                             "<sip_options><use_random_port>0</use_random_port><port>" +
                                                 std::to_string(FreeUdpPort()) + "</port></sip_options>"));
        MakePhone();
        phone->ApplyOptions();
        ASSERT_TRUE(IsLibraryStarted());
        page = MakePage<CPageContact>("Dialog.Contact", phone.get(), true);
        alice = phone->GetOptions().accounts.Item(0);
    }
    bool PumpUntil(const std::function<bool()>& done) { return PumpEngineUntil(done, 20000ms); }
    // A repaint of the page's list, as the window's timers and the toolkit do.
    void Repaint()
    {
        wxBitmap bitmap(320, 200);
        wxMemoryDC dc(bitmap);
        CSelect* list = page->GetList().GetList();
        list->Paint(dc, list->GetAbsoluteRect());
    }
    CEntry* ErrorRow() const
    {
        CSelect* list = page->GetList().GetList();
        return list->GetCount() > 0 && dynamic_cast<CEntryAccountError*>(list->GetEntry(0)) ? list->GetEntry(0)
                                                                                               : nullptr;
    }

    CPageContact* page = nullptr;
    CAccount* alice = nullptr;
};

}  // namespace

TEST_F(AccountErrorRowsTest, AWrongPasswordAtKamailioGivesARowWithTheRegistrarsCode)
{
    REQUIRE_PROGRAMS("kamailio");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    Start("127.0.0.1:" + std::to_string(kamailio.Port()), "wrongpw");
    ASSERT_TRUE(PumpUntil([&] { return alice->GetRegistrationError() != 0; })) << kamailio.Log();
    // The registrar's 403 reaches the account as the engine's cause: 57, not authorised.
    const long code = alice->GetRegistrationError();
    EXPECT_EQ(code, 57);
    // The error refilled the page through the main window; here the test refills it.
    page->Fill(*phone, "", nullptr);
    CEntry* row = ErrorRow();
    ASSERT_NE(row, nullptr);
    Repaint();
    EXPECT_EQ(TextOf(row, "Error.Code"), "cause_code_" + std::to_string(code));
    // The registrar refused: the engine does not retry on its own, so the row says it is trying.
    EXPECT_TRUE(ShownIn(row, "Error.Trying"));
    EXPECT_EQ(TextOf(row, "Error.Trying"), "Trying alice again");
}

TEST_F(AccountErrorRowsTest, AnOutOfServiceRegistrarsRetryFallsOncePerSecondHoweverOftenThePageRepaints)
{
    REQUIRE_PROGRAMS("sipp");
    // The rows read the account's deadline against this clock; it moves only when the test says so.
    auto now = CAccount::RetryClock::time_point() + 1h;
    CAccount::SetRetryClock([&now] { return now; });
    SippPeer registrar;
    int port = FreeUdpPort();
    // Two calls: the REGISTERs, and the voice-mail SUBSCRIBE that it refuses.
    ASSERT_TRUE(registrar.Start("uas_register_503.xml", port, "", 2));
    Start("127.0.0.1:" + std::to_string(port), "alicepw");
    // 503 reaches the account as the engine's cause 63, service or option not available.
    ASSERT_TRUE(PumpUntil([&] { return alice->GetRegistrationError() == 63 && alice->GetRetrySeconds() > 0; }))
        << "error " << alice->GetRegistrationError() << ", retry " << alice->GetRetrySeconds() << "\n"
        << registrar.Messages() << registrar.Errors();
    const long seconds = alice->GetRetrySeconds();
    EXPECT_GE(seconds, 4) << "Retry-After 4, or the engine's own longer delay";
    page->Fill(*phone, "", nullptr);
    CEntry* row = ErrorRow();
    ASSERT_NE(row, nullptr);

    // Five repaints a second: each second's five show the same count, one less than the second before.
    for (long left = seconds; left > 0; --left) {
        for (int paint = 0; paint < 5; ++paint) {
            Repaint();
            EXPECT_TRUE(ShownIn(row, "Error.Retry")) << left;
            EXPECT_FALSE(ShownIn(row, "Error.Trying")) << left;
            EXPECT_EQ(TextOf(row, "Error.Retry"),
                      "alice: Service or option not available (63). Retrying in " + std::to_string(left) + " s")
                << left << "." << paint;
            now += 200ms;
        }
    }
    Repaint();
    EXPECT_TRUE(ShownIn(row, "Error.Trying"));
    EXPECT_FALSE(ShownIn(row, "Error.Retry"));
    EXPECT_EQ(TextOf(row, "Error.Trying"), "Trying alice again");
}
