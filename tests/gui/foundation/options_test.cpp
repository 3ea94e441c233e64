// The settings root: defaults, section order, the codec list, and applying the sections to the engine.
#include <gtest/gtest.h>

#include <list>
#include <mutex>

#include "api/engine_core.h"
#include "bindings/user_control.h"
#include "engine_table_double.h"
#include "foundation/folders.h"
#include "foundation/options.h"
#include "foundation/utf8.h"
#include "settings_fixture.h"
#include "iax/iax_call_manager.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_user.h"

namespace {

// Checks how COptions moves settings between Config.xml and the engine. ExchangeFile reads the
// sections with false and writes them with true, and ApplyEngineSections or a section's own Apply
// then pushes the values on. Tests on this fixture use an engine double that records calls as
// text, so Slots can compare their order and arguments, while the collected log lines show which
// sections were applied. RealEngineOptions runs the main paths through the real library and reads
// the values back from its call managers. The double is shared, so tests clear its calls before
// they count anew.
class Options : public SettingsWithEngineDouble {
protected:
    std::string path() const { return dir.File("Config.xml"); }
};

// Positions of the section elements in a saved file, in order of appearance.
std::vector<std::string> SectionOrder(const std::string& path)
{
    CxmlDocument document;
    EXPECT_TRUE(document.Load(FromUtf8(path)));
    std::vector<std::string> names;
    // Text and comments between the sections are nodes too, so only elements are counted.
    for (wxXmlNode* node = document.GetRoot()->GetChildren(); node; node = node->GetNext())
        if (node->GetType() == wxXML_ELEMENT_NODE)
            names.push_back(ToUtf8(node->GetName()));
    return names;
}

// Reads the file anew on each call, so it shows what was really saved. An element that is there
// but empty gives "", a missing one "(absent)"; the defaults test needs both answers.
std::string Key(const std::string& path, const std::string& section, const std::string& key)
{
    CxmlDocument document;
    EXPECT_TRUE(document.Load(FromUtf8(path)));
    wxXmlNode* element = CPropertyBag::FindChild(CPropertyBag::FindChild(document.GetRoot(), section), key);
    return element ? ToUtf8(element->GetNodeContent()) : "(absent)";
}

TEST_F(Options, WithoutAFileEverySectionTakesItsDefaultsInTheFileOrder)
{
    // Reading comes first although there is no file: this is the path of a first start, and it
    // must leave the defaults in place for the save that follows.
    COptions options;
    options.ExchangeFile(path(), "options", false);
    options.ExchangeFile(path(), "options", true);
    EXPECT_EQ(SectionOrder(path()),
              (std::vector<std::string>{"general", "audio", "video", "codecs", "profile", "accounts", "iax_options",
                                        "sip_options", "rtp_options", "stun_options", "diagnostics", "network", "fax",
                                        "chat", "contact_servers", "provision"}));
    // Values are compared as the text in the file, so switches read "1" or "0". The provision user
    // name is expected to be absent, not empty, because remembering the login is off by default.
    struct Row {
        const char* section;
        const char* key;
        const char* value;
    } rows[] = {
        {"general", "skin", "Kavrin.kss"},          {"general", "scale", "1000"},
        {"general", "auto_away", "180"},            {"general", "language", "english"},
        {"general", "start_with_os", "1"},          {"general", "always_on_top", "0"},
        {"general", "dont_warn_new_version_date", ""},
        {"iax_options", "port", "4569"},            {"sip_options", "port", "5060"},
        {"sip_options", "use_random_port", "0"},    {"rtp_options", "port", "8000"},
        {"rtp_options", "session_name", "KavrinQuorvel_session"},
        {"rtp_options", "user_name", "KavrinQuorvel_user"},
        {"stun_options", "use_stun", "1"},          {"stun_options", "host", CSTUNOptions::kDefaultHost},
        {"stun_options", "port", "3478"},           {"stun_options", "refresh_period", "30"},
        {"video", "capture_size", "2"},             {"video", "capture_fps", "0"},
        {"video", "bit_rate", "256000"},            {"network", "signal_dscp", "0"},
        {"network", "media_dscp", "0"},             {"fax", "fax_enabled", "1"},
        {"chat", "play_sound", "1"},                {"diagnostics", "enable_debug_log", "0"},
        {"provision", "username", "(absent)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Key(path(), row.section, row.key), row.value) << row.section << "/" << row.key;
    // No fixed default is expected for these two, only that something was written.
    EXPECT_NE(Key(path(), "rtp_options", "url"), "");
    EXPECT_NE(Key(path(), "rtp_options", "email"), "");
}

TEST_F(Options, AFileWithOnlyGeneralGainsTheOtherSectionsAfterIt)
{
    // The section and the key inside it are both called "restrictions". The blanks around the
    // names and the extra attribute are there on purpose: reading must cope with them and saving
    // must not alter them.
    WriteText(path(), "<options><general><skin>Mine.kss</skin></general>"
                      "<restrictions kept=\"yes\"><restrictions> dial , hangup </restrictions></restrictions></options>");
    COptions options;
    options.ExchangeFile(path(), "options", false);
    EXPECT_EQ(options.general.skin.Get(), "Mine.kss");
    EXPECT_EQ(options.general.scale.Get(), 1000);
    // 25 is the id of "dial", so the blanks around a name are ignored when the list is read.
    EXPECT_TRUE(options.restrictions.IsRestricted(25));
    options.ExchangeFile(path(), "options", true);
    // Sections already in the file keep their places and the missing ones follow, which is why
    // audio comes third here and not second as in a new file.
    std::vector<std::string> order = SectionOrder(path());
    EXPECT_EQ(order[0], "general");
    EXPECT_EQ(order[1], "restrictions") << "the restrictions element stays where it was";
    EXPECT_EQ(order[2], "audio");
    EXPECT_NE(ReadFile(path()).find("<restrictions kept=\"yes\">\n  <restrictions> dial , hangup </restrictions>"),
              std::string::npos)
        << ReadFile(path());
}

TEST_F(Options, UnknownContentOfSectionsNotHandledHereSurvives)
{
    // ring_device, username and display are keys that a save must carry over from the loaded file.
    // A save that rebuilt the sections from known fields alone would lose the user's data.
    WriteText(path(), "<options><audio><ring_device>hw:1</ring_device></audio><accounts><account><name>Work</name>"
                      "<username>ann</username></account></accounts><profile><account>Work</account>"
                      "<display>Ann</display></profile></options>");
    COptions options;
    options.ExchangeFile(path(), "options", false);
    ASSERT_EQ(options.accounts.GetCount(), 1u);
    options.ExchangeFile(path(), "options", true);
    EXPECT_EQ(Key(path(), "audio", "ring_device"), "hw:1");
    EXPECT_NE(ReadFile(path()).find("<username>ann</username>"), std::string::npos);
    EXPECT_EQ(Key(path(), "profile", "display"), "Ann");
    EXPECT_EQ(options.FindAccount("", true), options.accounts.Item(0)) << "the profile's account";
}

TEST_F(Options, FindAccount)
{
    COptions options;
    // With no accounts at all even the fallback finds nothing, so callers must be ready for null.
    EXPECT_EQ(options.FindAccount("", true), nullptr);
    auto* first = new CAccount;
    first->name = "myaccount";
    auto* second = new CAccount;
    second->name = "other";
    // The accounts are handed over as raw pointers and are not deleted here.
    options.accounts.Add(first);
    options.accounts.Add(second);
    EXPECT_EQ(options.FindAccount("MyAccount", false), first);
    EXPECT_EQ(options.FindAccount("nobody", false), nullptr);
    // The fallback has an order: the requested name, then the profile's account, then the first in
    // the list. No profile account is set yet, so the first one is returned; once the profile
    // names "OTHER", the second is.
    EXPECT_EQ(options.FindAccount("nobody", true), first);
    options.profile.account = "OTHER";
    EXPECT_EQ(options.FindAccount("", true), second);
    options.specialAccount.name = "service";
    // The special account is found by name without being in the list. The pointer leads into
    // options itself, so it must not be deleted or outlive that object.
    EXPECT_EQ(options.FindAccount("Service", false), &options.specialAccount);
}

TEST_F(Options, CodecListDefaultsAndForcedEntries)
{
    // The field names holds the list after loading, applied the engine calls it leads to. They
    // differ in two ways: an unselected codec stays in the list but is not added, as a-law in the
    // third row, and id 31 ends every applied list without being an entry. The last row shows that
    // forced entries are matched by id: a stored GSM with id 5 does not replace the one with id 1,
    // so GSM appears twice.
    struct Case {
        const char* name;
        const char* stored;  // the codecs element, empty for none
        std::vector<std::string> names;
        std::vector<std::string> applied;
    } cases[] = {
        {"no stored codecs", "",
         {"GSM", "Speex", "a-law", "u-law", "iLBC 30", "iLBC 20"},
         {"AddCodec(1)", "AddCodec(24)", "AddCodec(6)", "AddCodec(0)", "AddCodec(27)", "AddCodec(28)", "AddCodec(31)"}},
        {"stored ones first, forced ones appended",
         "<codecs><codec><codec_id>28</codec_id><name>iLBC 20</name><selected>1</selected></codec>"
         "<codec><codec_id>0</codec_id><name>u-law</name><selected>1</selected></codec></codecs>",
         {"iLBC 20", "u-law", "GSM", "Speex", "a-law", "iLBC 30"},
         {"AddCodec(28)", "AddCodec(0)", "AddCodec(1)", "AddCodec(24)", "AddCodec(6)", "AddCodec(27)", "AddCodec(31)"}},
        {"G729, unsupported and wrongly written names dropped",
         "<codecs><codec><codec_id>16</codec_id><name>G729</name><selected>1</selected></codec>"
         "<codec><codec_id>25</codec_id><name>Speex Wide</name><selected>1</selected></codec>"
         "<codec><codec_id>1</codec_id><name>gsm</name><selected>1</selected></codec>"
         "<codec><codec_id>6</codec_id><name>a-law</name><selected>0</selected></codec></codecs>",
         {"a-law", "GSM", "Speex", "u-law", "iLBC 30", "iLBC 20"},
         {"AddCodec(1)", "AddCodec(24)", "AddCodec(0)", "AddCodec(27)", "AddCodec(28)", "AddCodec(31)"}},
        {"a stored id wins over the name",
         "<codecs><codec><codec_id>5</codec_id><name>GSM</name><selected>1</selected></codec></codecs>",
         {"GSM", "GSM", "Speex", "a-law", "u-law", "iLBC 30", "iLBC 20"},
         {"AddCodec(5)", "AddCodec(1)", "AddCodec(24)", "AddCodec(6)", "AddCodec(0)", "AddCodec(27)", "AddCodec(28)",
          "AddCodec(31)"}},
    };
    for (const Case& c : cases) {
        WriteText(path(), std::string("<options>") + c.stored + "</options>");
        COptions options;
        options.ExchangeFile(path(), "options", false);
        std::vector<std::string> names;
        for (size_t i = 0; i < options.codecs.GetCount(); ++i)
            names.push_back(ToUtf8(options.codecs.Item(i)->name));
        EXPECT_EQ(names, c.names) << c.name;
        // The recorder is shared by all rows, so calls from the row before would otherwise be
        // counted again.
        EngineTableDouble::Instance().ClearCalls();
        // Null selects the engine's general codec list; with a CUserControl the same call fills
        // that account's own list.
        options.codecs.Apply(nullptr);
        std::vector<std::string> applied = Slots({"AddCodec", "ClearCodecs"});
        ASSERT_FALSE(applied.empty()) << c.name;
        // Clearing has to come before the first AddCodec, or the new entries would be added to the
        // old list.
        EXPECT_EQ(applied.front(), "ClearCodecs()") << c.name;
        applied.erase(applied.begin());
        EXPECT_EQ(applied, c.applied) << c.name;
    }
}

TEST_F(Options, SectionsReachTheEngineInOrderWithTheirValues)
{
    // Every value differs from its default, so a default that slips through shows up in the
    // comparison.
    WriteText(path(), "<options><rtp_options><port>8001</port><session_name>S</session_name><user_name>U</user_name>"
                      "<url>http://u/</url><email>e@x.example</email></rtp_options>"
                      "<network><signal_dscp>46</signal_dscp><media_dscp>-1</media_dscp></network>"
                      "<stun_options><use_stun>2</use_stun><host>stun.example</host><port>3479</port>"
                      "<refresh_period>15</refresh_period></stun_options><fax><fax_enabled>0</fax_enabled></fax>"
                      "</options>");
    COptions options;
    options.ExchangeFile(path(), "options", false);
    options.ApplyEngineSections(false);
    // The names passed to Slots only choose which calls are returned; the result is in the order
    // the calls were made. 900 is the handle the double gives for the new STUN server, and each
    // later STUN call must carry it. Host, port and interval have to be set before the server is
    // resolved and made the default.
    EXPECT_EQ(Slots({"SetRtpBasePort", "SetRtpSessionName", "SetRtpUserName", "SetRtpUrl", "SetRtpEmail",
                     "AddStunServer", "SetStunServerHost", "SetStunServerPort", "SetStunRefreshInterval",
                     "ResolveStunServer", "SetDefaultStunServer", "SetMediaDscp", "SetSignalDscp", "SetFaxEnabled"}),
              (std::vector<std::string>{"SetRtpBasePort(8001)", "SetRtpSessionName(S)", "SetRtpUserName(U)",
                                        "SetRtpUrl(http://u/)", "SetRtpEmail(e@x.example)", "AddStunServer()",
                                        "SetStunServerHost(900, stun.example)", "SetStunServerPort(900, 3479)",
                                        "SetStunRefreshInterval(900, 15)", "ResolveStunServer(900)",
                                        "SetDefaultStunServer(900)", "SetMediaDscp(-1)", "SetSignalDscp(46)",
                                        "SetFaxEnabled(0)"}));
    std::vector<std::string> applied;
    // A log line is its level, a blank and the text. The last 8 characters are compared with
    // "applied.", and the length test keeps size() - 8 from wrapping round on short lines.
    for (const std::string& line : lines)
        if (line.size() > 8 && line.compare(line.size() - 8, 8, "applied.") == 0)
            applied.push_back(line);
    EXPECT_EQ(applied, (std::vector<std::string>{"3 SIP options applied.", "3 IAX options applied.",
                                                 "3 RTP options applied.", "3 STUN options applied.",
                                                 "3 Network options applied.", "3 Fax options applied."}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "3 Creating the default STUN server"), 0)
        << "own server (2): no default line";

    // Both records must be emptied, or the calls and lines of the first pass would hide that the
    // second one pushes nothing.
    EngineTableDouble::Instance().ClearCalls();
    lines.clear();
    options.ApplyEngineSections(false);
    EXPECT_EQ(Slots({"SetRtpBasePort", "SetMediaDscp", "SetFaxEnabled", "AddStunServer"}).size(), 0u)
        << "unchanged sections apply nothing";
    for (const std::string& line : lines) {
        if (line.rfind("3 Codec", 0) != 0) {  // the codec list is applied every time
            EXPECT_EQ(line.find("options applied."), std::string::npos) << line;
        }
    }
    // The argument true overrides the changed check: an engine that was restarted has lost its
    // values although the options are the same as before.
    options.ApplyEngineSections(true);
    EXPECT_EQ(Slots({"SetRtpBasePort"}).size(), 1u) << "forced after an engine restart";
}

// The sections against the real engine, for the setters it already has: its
// own state shows what arrived.
class RealEngineOptions : public SettingsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the engine is started on top of what it prepares,
        // and TearDown undoes the steps in reverse.
        SettingsTest::SetUp();
        ASSERT_EQ(EngineApi().CreateCallbacks(CM_API_VERSION, &m_callbacks), 0);
        // Ports that are free at the moment keep the test from failing when another program or
        // test run holds a fixed one.
        ASSERT_EQ(EngineApi().InitializeLibrary(m_callbacks, FreeUdpPort(), FreeUdpPort()), 0);
        ASSERT_TRUE(Engine().sip);
    }
    void TearDown() override
    {
        // The library was started with this callback table, so it must be shut down before the
        // table is freed.
        EngineApi().ShutdownLibrary();
        EngineApi().FreeCallbacks(m_callbacks);
        SettingsTest::TearDown();
    }
    std::string path() const { return dir.File("Config.xml"); }

private:
    CallManagerCallbacks* m_callbacks = nullptr;
};

TEST_F(RealEngineOptions, SectionsReachTheEngine)
{
    // The session name holds a letter outside ASCII, written as its two UTF-8 bytes, so a wrong
    // conversion on the way to the engine would change it.
    WriteText(path(), "<options><rtp_options><port>8001</port><session_name>Sitzung Zo\xc3\xab</session_name>"
                      "<user_name>U</user_name><url>http://u.example/</url><email>e@x.example</email></rtp_options>"
                      "<network><signal_dscp>46</signal_dscp><media_dscp>34</media_dscp></network>"
                      "<fax><fax_enabled>0</fax_enabled></fax></options>");
    COptions options;
    options.ExchangeFile(path(), "options", false);
    options.ApplyEngineSections(false);
    SipCallManager& sip = *Engine().sip;
    EXPECT_EQ(sip.GetRtpBasePort(), 8002) << "the engine rounds the stored 8001 up to even";
    EXPECT_EQ(sip.GetSdpSessionName(), "Sitzung Zo\xc3\xab") << "UTF-8 at the table";
    EXPECT_EQ(sip.GetSdpOriginUser(), "U");
    EXPECT_EQ(sip.GetSdpUri(), "http://u.example/");
    EXPECT_EQ(sip.GetSdpEmail(), "e@x.example");
    EXPECT_EQ(sip.GetRtpDscp(), 34);
    EXPECT_EQ(sip.GetSignalDscp(), 46);
    EXPECT_FALSE(sip.GetFaxEnabled());
    // Level 0 marks a failed call, so a setter that refuses its value is noticed even where no
    // getter is compared.
    for (const std::string& line : lines)
        EXPECT_NE(line.substr(0, 2), "0 ") << "no setter failed: " << line;
    std::vector<std::string> applied;
    for (const std::string& line : lines)
        if (line.size() > 8 && line.compare(line.size() - 8, 8, "applied.") == 0)
            applied.push_back(line);
    EXPECT_EQ(applied, (std::vector<std::string>{"3 SIP options applied.", "3 IAX options applied.",
                                                 "3 RTP options applied.", "3 STUN options applied.",
                                                 "3 Network options applied.", "3 Fax options applied."}));

    // An unchanged section pushes nothing: the engine keeps what it was given since.
    sip.SetRtpBasePort(9000);
    // 9000 was set past the options. If the section were pushed again, the port would go back to
    // 8002.
    options.ApplyEngineSections(false);
    EXPECT_EQ(sip.GetRtpBasePort(), 9000);
    options.rtp.useRandomPort = true;
    for (int i = 0; i < 20; ++i) {
        // Forced, so that the port is pushed in every round and not only in the first. It is then
        // read back from the engine, which must find it even and in range.
        options.rtp.Apply(true);
        uint16_t port = sip.GetRtpBasePort();
        EXPECT_EQ(port % 2, 0);
        EXPECT_GE(port, 32000);
        EXPECT_LE(port, 60000);
    }
}

// The codec list through the real engine: the SIP side takes every entry in
// the list's order, the IAX2 side those it can carry, and an account its own.
TEST_F(RealEngineOptions, CodecListReachesTheEngineInItsOrder)
{
    // The two lists keep the same order and differ only in id 31, which the SIP side takes and the
    // IAX2 side leaves out.
    struct Case {
        const char* name;
        const char* stored;
        std::list<int> sip;
        std::list<int> iax;
    } cases[] = {
        {"no stored codecs", "", {1, 24, 6, 0, 27, 28, 31}, {1, 24, 6, 0, 27, 28}},
        {"stored ones first, G729 and unselected ones left out",
         "<codecs><codec><codec_id>28</codec_id><name>iLBC 20</name><selected>1</selected></codec>"
         "<codec><codec_id>16</codec_id><name>G729</name><selected>1</selected></codec>"
         "<codec><codec_id>6</codec_id><name>a-law</name><selected>0</selected></codec>"
         "<codec><codec_id>0</codec_id><name>u-law</name><selected>1</selected></codec></codecs>",
         {28, 0, 1, 24, 27, 31},
         {28, 0, 1, 24, 27}},
    };
    for (const Case& c : cases) {
        WriteText(path(), std::string("<options>") + c.stored + "</options>");
        COptions options;
        options.ExchangeFile(path(), "options", false);
        // Twice: a second apply replaces the list instead of adding to it.
        for (int round = 0; round < 2; ++round) {
            options.codecs.Apply(nullptr);
            EXPECT_EQ(Engine().sip->GetCodecs(), c.sip) << c.name;
            EXPECT_EQ(Engine().iax->GetCodecs(), c.iax) << c.name;
        }

        // The codec list can be given to a single account only through a handle, so a real SIP
        // account is made for each row.
        const EngineHandle account =
            EngineApi().AddUser(CM_PROTOCOL_SIP, "alice", "alicepw", "", "127.0.0.1", "Alice", nullptr);
        ASSERT_NE(account, CM_NO_HANDLE) << c.name;
        CUserControl* control = new CUserControl(static_cast<unsigned long>(account));
        for (int round = 0; round < 2; ++round) {
            options.codecs.Apply(control);
            std::list<int> own;
            {
                // The lock is held while the account is looked up and its codecs are copied,
                // because the pointer from FindUser is only good as long as the user list cannot
                // change. The copy lets the comparison run after the lock is released.
                std::lock_guard<std::recursive_mutex> lock(Engine().sip->UsersMutex());
                SipUser* user = Engine().sip->FindUser(account);
                ASSERT_NE(user, nullptr) << c.name;
                user->CopyCodecs(own);
            }
            EXPECT_EQ(own, c.sip) << c.name << ": the account's own list";
        }
        control->Release();  // unregisters or removes the account
    }
}

TEST_F(Options, RandomPortsFallInTheirRanges)
{
    CRTPOptions rtp;
    rtp.useRandomPort = true;
    CSIPOptions sip;
    sip.useRandomPort = true;
    bool sipAbove60000 = false;
    // If ports are drawn evenly, about 15 in 100 SIP ports lie above 60000, so 2000 draws make it
    // practically certain that one is seen. The same loop checks that RTP ports are even and stay
    // at or below 60000, while SIP ports may be odd.
    for (int i = 0; i < 2000; ++i) {
        int port = rtp.ChooseBasePort();
        EXPECT_EQ(port % 2, 0);
        EXPECT_GE(port, 32000);
        EXPECT_LE(port, 60000);
        int start = sip.ChooseStartPort();
        EXPECT_GE(start, 32000);
        EXPECT_LE(start, 65000);
        sipAbove60000 = sipAbove60000 || start > 60000;
    }
    EXPECT_TRUE(sipAbove60000) << "the SIP range reaches 65000";
    rtp.useRandomPort = false;
    rtp.port = 8001;
    // The options do not round an odd port; in the test with the real engine it is the engine that
    // turns 8001 into 8002.
    EXPECT_EQ(rtp.ChooseBasePort(), 8001) << "a stored port goes as it is";
    sip.useRandomPort = false;
    sip.port = 5070;
    EXPECT_EQ(sip.ChooseStartPort(), 5070);
}

TEST(NetworkOptions, DscpTableEntries)
{
    // Turns a DSCP value into its place in kDscpTable. The entry for "none" (-1) comes first, so
    // value 0 is at index 1.
    EXPECT_EQ(CNetworkOptions::DscpIndex(-1), 0);
    EXPECT_EQ(CNetworkOptions::DscpIndex(0), 1) << "the default 0 is CS0, not none";
    EXPECT_STREQ(CNetworkOptions::kDscpTable[CNetworkOptions::DscpIndex(46)].label, "EF");
    // A value without an entry gives -1, which must be checked before it is used as an index.
    EXPECT_EQ(CNetworkOptions::DscpIndex(7), -1);
}

TEST_F(Options, StunUsageDecidesWhatIsCreated)
{
    // With 0 no server is made. With 1 the built-in one is made only when it is to become the
    // default, so {1, false} creates nothing. With 2 the user's own server is made in either case,
    // but set as default only when asked.
    struct Case {
        long use;
        bool makeDefault;
        size_t created;
        bool defaultLine;
    } cases[] = {{0, true, 0, false}, {1, true, 1, true}, {2, true, 1, false}, {1, false, 0, false}, {2, false, 1, false}};
    for (const Case& c : cases) {
        CSTUNOptions stun;
        stun.useStun = c.use;
        stun.host = "h";
        EngineTableDouble::Instance().ClearCalls();
        lines.clear();
        EXPECT_EQ(stun.Apply(c.makeDefault, true), 0);
        EXPECT_EQ(EngineTableDouble::Instance().CallsOf("AddStunServer").size(), c.created) << c.use;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "3 Creating the default STUN server"), c.defaultLine ? 1 : 0);
        // The old server is dropped before the usage is looked at, so this line comes first even
        // when nothing is created afterwards.
        EXPECT_EQ(lines.front(), "3 STUN server deleted");
        EXPECT_EQ(lines.back(), "3 STUN options applied.");
        EXPECT_EQ(EngineTableDouble::Instance().CallsOf("SetDefaultStunServer").size(),
                  c.created && c.makeDefault ? 1u : 0u);
    }
}

TEST_F(Options, FailedRtpCallsAreLoggedAndTheSectionStillCountsAsApplied)
{
    EngineTableDouble::Instance().SetResult("SetRtpUrl", -2);
    CRTPOptions rtp;
    rtp.Apply(true);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "0 "), 1) << "the message text (no language loaded: empty)";
    EXPECT_EQ(lines.back(), "3 RTP options applied.");
    // The changed mark is cleared in spite of the failure, so a later Apply without force does not
    // try the call again.
    EXPECT_FALSE(rtp.IsChanged());
}

TEST_F(Options, RestrictionTable)
{
    // Names must match in case, so "Dial" restricts nothing. Unknown and empty names are skipped
    // without spoiling the rest, and one name may stand for several ids, as wizard_audio does for
    // 44 and 45.
    struct Case {
        const char* text;
        std::vector<int> ids;
    } cases[] = {
        {" dial ,  hangup ", {25, 26}},
        {"Dial", {}},
        {"wizard_audio", {44, 45}},
        {"options_sip,unknown,,quit", {11, 46}},
        {"", {}},
    };
    for (const Case& c : cases) {
        WriteText(path(), std::string("<options><restrictions><restrictions>") + c.text +
                              "</restrictions></restrictions></options>");
        COptions options;
        options.ExchangeFile(path(), "options", false);
        std::vector<int> ids;
        // Ids are collected in rising order, so the expected lists are sorted by id and not by
        // their order in the text.
        for (int id = 0; id <= 46; ++id)
            if (options.restrictions.IsRestricted(id))
                ids.push_back(id);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    EXPECT_EQ(CRestrictionOptions::Table().size(), 78u);

    std::vector<std::pair<bool, int>> commands;
    int refreshed = 0;
    CRestrictionOptions::SetCommandRestrictor([&](bool on, int command) { commands.emplace_back(on, command); });
    CRestrictionOptions::SetPageRefresher([&] { ++refreshed; });
    CRestrictionOptions restrictions;
    restrictions.restrictions = "dial, hangup";
    CxmlDocument document;
    CPropertyNode bag(document, "r");
    // The names are set in code, not read from a file, so they go through Exchange once before
    // Apply. The document only serves as a target and is never saved.
    restrictions.Exchange(bag, true);
    restrictions.Apply(false);
    // The second call is not forced and nothing has changed, yet it must run in full: restrictions
    // are applied each time, unlike the other sections.
    restrictions.Apply(false);
    EXPECT_EQ(refreshed, 2);
    // Each pass reports all 54 commands, with false for those that are allowed, so a command
    // hidden earlier can come back.
    EXPECT_EQ(commands.size(), 2 * 54u);
    std::vector<int> hidden;
    // Only the first pass is examined. The two names "dial" and "hangup" together hide six
    // commands.
    for (size_t i = 0; i < 54; ++i)
        if (commands[i].first)
            hidden.push_back(commands[i].second);
    EXPECT_EQ(hidden, (std::vector<int>{1069, 1077, 1071, 1079, 1127, 1128}));
    // The handlers are static and hold references to this test's local variables, so they must be
    // removed before it returns.
    CRestrictionOptions::SetCommandRestrictor(nullptr);
    CRestrictionOptions::SetPageRefresher(nullptr);
}

TEST_F(Options, ProvisionLoginIsKeptOnlyWhenRemembered)
{
    COptions options;
    options.provision.username = "ann";
    options.provision.password = "secret";
    // The login is in memory but remembering is off, so neither the name nor the password may
    // reach the file.
    options.ExchangeFile(path(), "options", true);
    EXPECT_EQ(Key(path(), "provision", "username"), "(absent)");
    EXPECT_EQ(Key(path(), "provision", "password"), "(absent)");
    options.provision.rememberUsernamePassword = true;
    options.ExchangeFile(path(), "options", true);
    EXPECT_EQ(Key(path(), "provision", "username"), "ann");
    EXPECT_NE(Key(path(), "provision", "password"), "secret") << "stored encrypted";
    COptions read;
    // A second COptions reads the file, so the password must come from the encrypted text and not
    // from memory.
    read.ExchangeFile(path(), "options", false);
    EXPECT_EQ(read.provision.password.Get(), "secret");
}

TEST_F(Options, DiagnosticsSwitchTheDebugLog)
{
    CDiagnosticOptions diagnostics;
    diagnostics.logFolder = FromUtf8(dir.Path().string());
    diagnostics.enableDebugLog = true;
    // Starts from another level, so that the change to kLogDetail can only come from Apply.
    SetLogLevel(kLogAlways);
    diagnostics.Apply(false);
    EXPECT_TRUE(IsFileLogging());
    EXPECT_EQ(GetLogLevel(), kLogDetail);
    EXPECT_EQ(lines.back(), "3 Diagnostics options applied.");
    lines.clear();
    diagnostics.enableDebugLog = false;
    // The first Apply has cleared the changed mark. It is set by hand here, because an unchanged
    // section would be skipped and the log would stay on.
    diagnostics.SetChanged(true);
    diagnostics.Apply(false);
    EXPECT_FALSE(IsFileLogging());
    EXPECT_TRUE(lines.empty()) << "the line is dropped once the log is off";
}

TEST_F(Options, GeneralApplyKeepsTheStartupEntry)
{
    int created = 0;
    int removed = 0;
    // Counters take the place of the real start-up entry, so the test does not touch the user's
    // system. They are locals held by reference in static handlers, hence the reset at the end.
    CGeneralOptions::SetStartupEntryHandlers([&] { ++created; }, [&] { ++removed; });
    CGeneralOptions general;
    general.startWithOs = false;
    general.Apply(false);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(lines.back(), "3 General options applied.");
    lines.clear();
    general.Apply(false);
    EXPECT_TRUE(lines.empty()) << "unchanged, not forced: nothing";
    general.startWithOs = true;
    // Forced, so the entry is made whether or not the section counts as changed.
    general.Apply(true);
    EXPECT_EQ(created, 1);
    CGeneralOptions::SetStartupEntryHandlers(nullptr, nullptr);
}

}  // namespace
