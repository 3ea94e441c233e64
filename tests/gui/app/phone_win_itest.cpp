// The main window on the real engine: alice calls bob (baresip) through kamailio and hangs up.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>

#include <fstream>

#include "baresip_peer.h"
#include "desktop_fixture.h"
#include "foundation/localisation.h"
#include "kamailio_peer.h"
#include "main_window_fixture.h"
#include "required_programs.h"

using namespace std::chrono_literals;

namespace {

class MainWindowOnTheWire : public MainWindowTest {
protected:
    // Runs the toolkit and the engine's events until `done` holds.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15000ms)
    {
        return RunEventLoopUntil(
            [&] {
                ProcessEngineEvents();
                return done();
            },
            limit);
    }
    std::string LastHistoryLine()
    {
        std::ifstream in(settings / "History.txt");
        std::string line, last;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                last = line;
        }
        return last;
    }

    int sipPort = FreeUdpPort();
};

TEST_F(MainWindowOnTheWire, AliceCallsBobSeesTheCallAndHangsUp)
{
    REQUIRE_PROGRAMS("kamailio", "baresip");
    KamailioPeer kamailio;
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    const std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
    BaresipPeer bob;
    BaresipPeer::Options options;
    options.password = "bobpw";
    options.domain = proxy;
    options.registerAccount = true;
    ASSERT_TRUE(bob.Start(FreeUdpPort(), options));
    ASSERT_TRUE(bob.WaitForOutput("200 OK", 10s)) << bob.Output() << kamailio.Log();

    skin->AddFile("language.strings.english.xml", "<literals used_language=\"english\"><texts>"
                  "<Call.State.Established>Talking</Call.State.Established></texts></literals>");
    ASSERT_TRUE(LoadLanguage("english"));
    Open("<account><name>alice</name><username>alice</username><password>alicepw</password><host>" + proxy +
             "</host><context>127.0.0.1</context></account>",
         "", "<sip_options><use_random_port>0</use_random_port><port>" + std::to_string(sipPort) + "</port></sip_options>",
         false);
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    ASSERT_TRUE(PumpUntil([&] { return alice.IsRegistered(); })) << kamailio.Log();

    main->GetDialFilter().SetValue("bob");
    Click(1069);
    CCall* call = phone->GetCurrentCallMember();
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return call->IsEstablished(); })) << bob.Output() << kamailio.Log();
    main->Tick(wxPoint(1, 1), wxDateTime::Now());
    EXPECT_EQ(Text("Call.Info.Phone.Value"), "bob");
    EXPECT_EQ(Text("Call.Info.Codec.Value"), "u-law") << "payload 0 (PCMU) by its name in the codec table";
    CEntryActive* row = nullptr;
    CActiveList& list = main->GetActivePage()->GetList();
    for (size_t i = 0; i < list.GetCount() && !row; ++i)
        row = dynamic_cast<CEntryActive*>(list.GetList()->GetEntry(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetCall(), call);
    wxBitmap bitmap(170, 40);
    wxMemoryDC dc(bitmap);
    row->Draw(dc, wxRect(0, 0, 170, 40), wxRect(0, 0, 170, 40));
    EXPECT_EQ(ToUtf8(row->GetSkin()->FindChild("Active.Status")->GetText()), "Talking");
    EXPECT_EQ(ToUtf8(row->GetSkin()->FindChild("Active.Codec")->GetText()), "u-law");
    ASSERT_TRUE(main->GetActivePage()->IsShown());
    EXPECT_FALSE(SaveScreenshot(main, "main_window_call_established").empty());

    Click(1071);
    // baresip reports the BYE it got as a reset session.
    EXPECT_TRUE(bob.WaitForOutput("session closed: Connection reset by peer", 10s)) << bob.Output();
    std::string line = LastHistoryLine();
    EXPECT_EQ(line.substr(19, 7), ";0;1;0;") << line;
    EXPECT_EQ(line.substr(line.size() - 3), ";0;") << line;
    EXPECT_GE(line.substr(line.size() - 22, 19), line.substr(0, 19)) << "the end comes after the start";
}

}  // namespace
