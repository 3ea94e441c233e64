// The presence status on the real engine against kamailio: going offline removes alice's registration,
// going busy from there registers her again and publishes "Busy".
#include <gtest/gtest.h>

#include <sstream>

#include "kamailio_peer.h"
#include "main_window_fixture.h"
#include "required_programs.h"

namespace {

class StatusOnTheWire : public MainWindowTest {
protected:
    // The kamailio log lines that hold every one of `parts`.
    int CountLines(const std::vector<std::string>& parts)
    {
        std::istringstream log(kamailio.Log());
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            bool all = true;
            for (const std::string& part : parts)
                all = all && line.find(part) != std::string::npos;
            count += all ? 1 : 0;
        }
        return count;
    }
    // The REGISTERs of alice that remove her binding (the header and the contact's parameter say 0).
    int Removals() { return CountLines({"REGISTER binding from=alice", "Expires: 0 Contact:", ";expires=0"}); }
    // The last REGISTER of alice that kamailio logged.
    std::string LastRegister()
    {
        std::istringstream log(kamailio.Log());
        std::string last;
        for (std::string line; std::getline(log, line);)
            if (line.find("REGISTER binding from=alice") != std::string::npos)
                last = line;
        return last;
    }

    KamailioPeer kamailio;
};

TEST_F(StatusOnTheWire, OfflineUnregistersAndBusyRegistersAgainAndPublishesBusy)
{
    REQUIRE_PROGRAMS("kamailio");
    ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
    std::string proxy = "127.0.0.1:" + std::to_string(kamailio.Port());
    ASSERT_TRUE(OpenRegistered(proxy, FreeUdpPort(), "<profile><state>2</state></profile>")) << kamailio.Log();
    CAccount& alice = *phone->GetOptions().accounts.Item(0);
    auto* bob = new CContact;
    bob->phone = "bob";
    phone->GetContacts().Add(bob);
    bob->SetPresence(kStateOnline);
    // The engine may replace its first binding by one with the address the registrar saw.
    const int removals = Removals();

    Click(1018);
    EXPECT_EQ(bob->GetState(), kStateOffline);
    ASSERT_TRUE(PumpUntil([&] { return Removals() > removals && !alice.IsRegistered(); })) << kamailio.Log();
    EXPECT_NE(LastRegister().find("Expires: 0 Contact:"), std::string::npos) << LastRegister();

    Click(1022);
    ASSERT_TRUE(PumpUntil([&] { return alice.IsRegistered(); })) << kamailio.Log();
    ASSERT_TRUE(PumpUntil([&] { return CountLines({"<note>Busy</note>"}) >= 1; })) << kamailio.Log();
    EXPECT_GE(CountLines({"PUBLISH from=alice"}), 1);
    EXPECT_EQ(phone->GetOptions().profile.GetState(), kStateBusy);
    EXPECT_EQ(answers->unexpected, 0);
}

}  // namespace
