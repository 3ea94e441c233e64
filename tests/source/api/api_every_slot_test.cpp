// The engine table, slot by slot: before the engine starts each of the 183
// slots answers its refusal, its neutral value or (for the slots that need
// no engine) its work; once started each reaches its operation, shown by
// what only that operation gives (an object made, found, changed and
// removed through the table, or the event it leads to). Calls, watchers
// and messages go to a second SIP manager in this process; STUN discovery
// to a scripted server; the sound devices are the ALSA test devices.
#include <gtest/gtest.h>

#include <portaudio.h>

#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/engine_core.h"
#include "audio/audio_device_driver.h"
#include "codecs/audio_codecs.h"
#include "hex_text.h"
#include "loopback_engine_fixture.h"
#include "read_file.h"
#include "run_shell.h"
#include "scripted_stun_server.h"
#include "sip/sip_call_manager.h"
#include "sip/sip_user.h"
#include "source/audio/audio_test_helpers.h"
#include "source/fax/fax_document_fixtures.h"
#include "test_ports.h"

namespace {

using namespace std::chrono_literals;
using VlmMedia::AudioDeviceDriver;

// No object in these tests is made under this handle. Some rows succeed with it all the same, such
// as the mute entries after the start, because their effect does not depend on a known call.
constexpr EngineHandle kUnknown = 0x7777000000ull;
// Slots are numbered from 1 to this count. A slot added to the table needs this number raised and
// a row in both tests, or ExpectEverySlotHasARow() reports it.
constexpr int kSlotCount = 183;
// The text is 32 characters long, which matches index 2: for that index GenerateRandomKey writes
// 32 bytes.
constexpr char kAesKey[] = "0123456789abcdef0123456789ABCDEF";

// An RSA key with its self-signed certificate, and an envelope sealed for
// it, made with the openssl command line.
struct KeyMaterial {
    std::string key;
    // A path inside the caller's temporary directory, so it is usable only as long as that
    // directory exists. The key, by contrast, is kept as PEM text.
    std::string certificateFile;
    // Base64 text in two parts: the encrypted data first, then the encrypted data key, with a line
    // break joined between them.
    std::string envelope;
    std::string sealedText;
};

// Produces its material by running openssl in a shell, so that program must be installed and able
// to load its legacy provider. A failed run shows up as an empty key, which both tests check
// before going on.
KeyMaterial MakeKeyMaterial(const TempDir& dir)
{
    KeyMaterial m;
    const std::string key = dir.File("key.pem");
    m.certificateFile = dir.File("cert.pem");
    // The 1024-bit key is what makes the signature in CryptoRows() 128 bytes long. With -nodes the
    // private key is stored unencrypted, so the entries can be given null where a password would
    // go.
    RunShell("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + key + " -out " + m.certificateFile +
             " -subj /CN=kq -days 1 2>/dev/null");
    RunShell("openssl pkey -in " + key + " -pubout -out " + dir.File("pub.pem"));
    m.key = ReadFile(key);
    m.sealedText = "a skin description sealed for this key";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the openssl command below reads it.
    std::ofstream(dir.File("plain"), std::ios::binary) << m.sealedText;
    // The length 16 has to be given, because the first byte is 0 and a string built without a
    // length would be empty. These are the same 16 bytes that the next command gets in hex as its
    // key.
    std::ofstream(dir.File("rc4key"), std::ios::binary)
        << std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    // RC4 lives in OpenSSL's legacy provider. Naming a provider turns off the automatic loading of
    // the default one, so both are listed.
    const std::string data = RunShell(
        "openssl enc -rc4 -provider legacy -provider default -nosalt -K 00112233445566778899aabbccddeeff "
        "-base64 -in " + dir.File("plain"));
    // PKCS#1 padding takes at least 11 of the 128 bytes, which leaves 117 for content; the 16-byte
    // data key fits.
    const std::string sealed = RunShell("openssl pkeyutl -encrypt -pubin -inkey " + dir.File("pub.pem") +
                                        " -pkeyopt rsa_padding_mode:pkcs1 -in " + dir.File("rc4key") +
                                        " | openssl base64");
    // The order matters to the reader of the envelope: data first, wrapped key second.
    m.envelope = data + "\n" + sealed;
    return m;
}

// Serves as a callback whose address can be compared after it is set; the pictures it receives are
// dropped.
void IgnoreFrame(EngineHandle, void*, int, int, const uint8_t*, const uint8_t*, const uint8_t*, int, int, int) {}

// The pointer must lead to an int that is still alive when the event is processed, not just when
// it is posted. Both tests keep theirs as a local for the whole test.
long CountCalls(void* data)
{
    ++*static_cast<int*>(data);
    return 0;
}

// Both tests report through Slot(), which compares an answer and remembers the slot's number, and
// end by checking that no number was missed. The peer manager and its callback table exist only in
// the test that calls MakePeer(). The engine's events and the peer's go to the same recorder and
// are told apart by the handle in their first argument.
class EverySlot : public LoopbackEngineFixture {
protected:
    void SetUp() override
    {
        // The plugin path and the ALSA configuration have to be in place before the base class
        // sets up and before the engine starts, so that the sound library finds the test devices
        // when it looks for them.
        setenv("KQ_ALSA_CTL_PLUGIN", KQ_ALSA_CTL_PLUGIN, 1);
        audio_test::UseAlsaConfigs({"test_mixers.conf", "file_devices.conf"});
        LoopbackEngineFixture::SetUp();
    }
    void TearDown() override
    {
        // The peer goes first because it sends through the engine and still uses peerTable. The
        // table is freed once the peer can no longer report an event through it.
        peer.reset();
        LoopbackEngineFixture::TearDown();
        if (peerTable)
            api.FreeCallbacks(peerTable);
        // The mute flags are static and outlive the engine. Clearing them keeps a test that
        // stopped half way from leaving the next one in this process muted.
        AudioDeviceDriver::SetInputMuted(false);
        AudioDeviceDriver::SetOutputMuted(false);
    }

    // One row of the table: the slot's answer against the expected one.
    void Slot(int slot, const char* name, long actual, long expected)
    {
        // The number is noted before the comparison, so a slot with a wrong answer is reported
        // once and not also as missing. A slot may have several rows; the set keeps one entry for
        // it.
        covered.insert(slot);
        EXPECT_EQ(actual, expected) << "slot " << slot << " " << name;
    }
    void ExpectEverySlotHasARow()
    {
        // Starts at 1, the first slot number. The loop goes on after a gap, so one run names all
        // the missing slots.
        for (int slot = 1; slot <= kSlotCount; ++slot)
            EXPECT_TRUE(covered.count(slot)) << "slot " << slot << " has no row";
    }

    // The crypto slots need no engine: the same rows before and after start.
    void CryptoRows(const KeyMaterial& m)
    {
        // Eight bytes more than the key needs. They start as zero and must stay zero, which shows
        // that nothing is written past the 32nd byte.
        std::array<unsigned char, 40> random{};
        Slot(172, "GenerateRandomKey", api.GenerateRandomKey(random.data(), 2), 0);
        // 32 bytes are 64 hex digits. Random bytes that all come out zero are practically
        // impossible, so the comparison shows that the key was really written.
        EXPECT_NE(Hex(random.data(), 32), std::string(64, '0'));
        EXPECT_EQ(Hex(random.data() + 32, 8), std::string(16, '0')) << "32 bytes for index 2";
        char cipher[64] = {};
        Slot(173, "AesEncryptToBase64", api.AesEncryptToBase64("hello", cipher, 5, kAesKey, 2, 0), 0);
        // The 5 bytes of "hello" are padded to one AES block of 16 bytes. Base64 turns 16 bytes
        // into 24 characters, and a line break makes 25.
        EXPECT_EQ(std::strlen(cipher), 25u);
        char plain[32] = {};
        // This entry is given the 24 characters without the line break. AesDecryptText below wants
        // all 25 and refuses 24, so the two are not interchangeable on the same text.
        Slot(174, "AesDecryptFromBase64", api.AesDecryptFromBase64(cipher, plain, 24, kAesKey, 2), 0);
        EXPECT_STREQ(plain, "hello");
        // Clears the result of the first decryption, so the second "hello" must come from the
        // second entry.
        std::memset(plain, 0, sizeof plain);
        Slot(175, "AesDecryptText", api.AesDecryptText(cipher, plain, 25, kAesKey, 2), 0);
        EXPECT_STREQ(plain, "hello");
        Slot(175, "AesDecryptText without its line break", api.AesDecryptText(cipher, plain, 24, kAesKey, 2), -2);
        unsigned char digest[64] = {};
        unsigned int digestLength = 0;
        // Algorithm 0 is MD5 and algorithm 1, in the next rows, is SHA-1: the expected texts are
        // the well-known digests of "abc", of 16 and 20 bytes. The length that comes back decides
        // how much of the buffer is compared.
        Slot(177, "DigestBuffer", api.DigestBuffer("abc", 3, 0, digest, &digestLength), 0);
        EXPECT_EQ(Hex(digest, digestLength), "900150983cd24fb0d6963f7d28e17f72");
        std::ofstream(dir.File("abc"), std::ios::binary) << "abc";
        Slot(176, "DigestFile", api.DigestFile(dir.File("abc").c_str(), 1, digest, &digestLength), 0);
        EXPECT_EQ(Hex(digest, digestLength), "a9993e364706816aba3e25717850c26c9cd0d89d");
        // An unknown algorithm gives -1 here, unlike the -2 that most refusals in these tests
        // give.
        Slot(176, "DigestFile algorithm 4", api.DigestFile(dir.File("abc").c_str(), 4, digest, &digestLength), -1);
        std::array<unsigned char, 128> signature{};
        // Goes in as the size of the buffer, 128, and must be 128 afterwards as well, the length
        // of a signature by a 1024-bit key.
        uint32_t signatureLength = signature.size();
        // The array has 7 bytes with its terminator; the call below passes 6, so the terminator is
        // not signed.
        const unsigned char data[] = "digest";
        Slot(178, "RsaPrivateEncrypt",
             api.RsaPrivateEncrypt(data, 6, m.key.c_str(), m.key.size(), nullptr, signature.data(), &signatureLength,
                                   0),
             0);
        EXPECT_EQ(signatureLength, 128u);
        // Base64 text is longer than the data it stands for, so a buffer of the envelope's size
        // has room for whatever comes out of it.
        std::vector<char> opened(m.envelope.size(), 0);
        uint32_t openedLength = 0;
        Slot(171, "OpenEnvelope",
             api.OpenEnvelope(m.envelope.c_str(), opened.data(), m.envelope.size(), m.key.c_str(), m.key.size(),
                              nullptr, &openedLength),
             0);
        // The text is taken by its returned length and not as a terminated string, so a wrong
        // length fails as well as wrong content.
        EXPECT_EQ(std::string(opened.data(), openedLength), m.sealedText);
    }

    // Every event so far but the levels, one a line: what a failure shows.
    static std::string EventsText()
    {
        // Gives a line such as "7 12 34" for an event with entry 7 and the arguments 12 and 34. It
        // reads the recorder without pumping, so it shows what had been delivered when the check
        // failed.
        std::string text;
        for (const RecordedEvent& e : CallbackRecorder::Instance().Events()) {
            if (e.entry == CM_EV_AUDIO_LEVELS)
                continue;
            text += "\n" + std::to_string(e.entry);
            for (const std::string& arg : e.args)
                text += " " + arg;
        }
        return text;
    }
    // Both sides' events delivered.
    void Pump()
    {
        // Neither side delivers events by itself here. The engine's come out of ProcessEvents()
        // and the peer's out of its own queue, so a wait that pumped one side alone would miss the
        // other's.
        api.ProcessEvents();
        if (peer)
            peer->GetEventQueue().DispatchEvents();
    }
    // Events of `entry` whose first argument is `first`.
    std::vector<RecordedEvent> Of(int entry, uint64_t first)
    {
        // Pumping first means that a look at the events also brings in the waiting ones. The
        // result is the whole history since the recorder was last cleared, not just what is new,
        // so callers compare counts.
        Pump();
        std::vector<RecordedEvent> out;
        // Recorded arguments are texts, with handles in decimal. The check for an empty list keeps
        // events without arguments from being indexed.
        for (const RecordedEvent& e : CallbackRecorder::Instance().EventsOf(entry))
            if (!e.args.empty() && e.args[0] == std::to_string(first))
                out.push_back(e);
        return out;
    }
    // `count` is a total over the test so far. To wait for a second event of the same kind on the
    // same handle a caller must pass 2; with 1 the earlier event would satisfy it at once.
    bool Await(int entry, uint64_t first, size_t count = 1, std::chrono::milliseconds limit = 20s)
    {
        return audio_test::WaitFor([&] { return Of(entry, first).size() >= count; }, limit);
    }
    // The handle of the newest call announced to `account` (entry 7), once
    // there are more than `before` and its manager has taken the call's
    // offer: the announcement comes with the INVITE, the offer is read in a
    // step after it, and an answer given in between finds no codec.
    uint64_t AwaitIncoming(uint64_t account, size_t before, SipCallManager& manager)
    {
        // 0 stands for no call announced within the limit. Callers have to check it before they
        // use the handle.
        if (!Await(CM_EV_INCOMING_CALL, account, before + 1))
            return 0;
        // The announcement carries the account's handle first and the call's second. The newest
        // one is at the back.
        const uint64_t call = std::stoull(Of(CM_EV_INCOMING_CALL, account).back().args.at(1));
        // A codec number below the count means that the offer has been read and a codec chosen. A
        // timeout is recorded as a failure, yet the handle is still returned.
        EXPECT_TRUE(audio_test::WaitFor([&] { return manager.GetCallCodec(call) < kAudioCodecCount; }));
        return call;
    }
    // The second manager, on its own port with its own RTP ports and the
    // account bob of its own domain, whose requests go out through the
    // engine at `enginePort` as proxy (so the targets of its transfers
    // name the peer itself).
    void MakePeer(int enginePort)
    {
        // The port is kept because tests build addresses from it: accounts of the engine use the
        // peer's address as their domain.
        peerPort = FreeUdpPort();
        // The test must have made peerTable beforehand. The recorder's functions go in before the
        // manager is built, so the manager has them from its first event on.
        CallbackRecorder::Install(peerTable);
        peer = std::make_unique<SipCallManager>(peerTable, "KQ peer", static_cast<uint16_t>(peerPort), -1, -1, true,
                                                true);
        // An ASSERT leaves this function alone, not the test. The caller therefore wraps the call
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(peer->IsSetUp());
        // The peer gets a block of 32 ports of its own, apart from the block the test chooses for
        // the engine, since both sides open media sockets in one process.
        peer->SetRtpBasePort(static_cast<uint16_t>(FreeUdpPortBlock(32)));
        // The same three codecs that the test gives the engine, so an offer from either side finds
        // a common audio codec and a common video codec.
        for (int codec : {CODEC_PCMU, CODEC_TELEPHONE_EVENT, CODEC_H263_1998})
            peer->AddCodec(codec);
        // Matches the 176 by 144 at 15 frames that the engine is given before its video call.
        peer->AddCifResolution(176, 144, 15.0f);
        // -1 is the failure result, and it has to be checked while the value is still signed;
        // converted to the handle type it would look like a very large handle.
        const long bob = peer->AddUser("bob", "", ("127.0.0.1:" + std::to_string(enginePort)).c_str(),
                                       ("127.0.0.1:" + std::to_string(peerPort)).c_str(), "Bob");
        ASSERT_NE(bob, -1);
        peerAccount = static_cast<uint64_t>(bob);
    }
    // The peer calls `user` at the engine (a fax call when asked); the
    // engine's handle of it.
    uint64_t PeerCalls(uint64_t account, const char* user, bool fax = false)
    {
        // Counted before the call is placed, so the wait is for one announcement more. When alice
        // has already had two calls, `before` is 2 and the third one is awaited.
        const size_t before = Of(CM_EV_INCOMING_CALL, account).size();
        // A fax call is placed with an empty set of pages: enough to make the offer, with nothing
        // to send. peerCall is overwritten by the next call, so a test that needs the peer's
        // handle later has to copy it.
        EXPECT_EQ(peer->CallCreate(peerAccount, user, &peerCall, fax,
                                   fax ? std::make_unique<SipCall::FaxPages>() : nullptr),
                  0);
        return AwaitIncoming(account, before, *Engine().sip);
    }
    // The engine's call `call` to bob, answered by the peer; the peer's handle.
    uint64_t PeerAnswers(uint64_t call)
    {
        // The old number is passed on and then raised: the first call to bob waits for 1
        // announcement, the second for 2. The count stays right only while calls to bob are
        // answered through this method, one after the other.
        const uint64_t answered = AwaitIncoming(peerAccount, peerCallsSeen++, *peer);
        EXPECT_NE(answered, 0u);
        // The peer accepts on its own side, while the connected event awaited next is the
        // engine's, for the engine's handle. Callers can go on with operations that need a
        // connected call.
        EXPECT_EQ(peer->CallAccept(answered), 0) << EventsText();
        EXPECT_TRUE(Await(CM_EV_CALL_CONNECTED, call)) << "call " << call;
        return answered;
    }

    audio_test::AlsaConfigGuard alsaConfig;
    // Starts empty in each test, since gtest builds a new fixture object for it. Rows of one test
    // therefore cannot fill gaps in the other.
    std::set<int> covered;
    TempDir dir;
    // Stays null in the test without a peer, which is how TearDown() knows whether there is a
    // table to free. It must outlive `peer`.
    CallManagerCallbacks* peerTable = nullptr;
    std::unique_ptr<SipCallManager> peer;
    int peerPort = 0;
    uint64_t peerAccount = 0;
    // The number of calls to bob that PeerAnswers() has dealt with.
    size_t peerCallsSeen = 0;
    uint64_t peerCall = 0;  // the peer's side of the last call it placed
};

// The order of the rows matters in places: the callback table is made before it is freed, and the
// log is opened, written and closed in that order. The engine is started by the last row, after
// all the answers of the stopped engine have been taken.
TEST_F(EverySlot, BeforeStartEachAnswersItsRefusalNeutralValueOrWork)
{
    const KeyMaterial material = MakeKeyMaterial(dir);
    ASSERT_FALSE(material.key.empty());
    EngineHandle handle = 0;
    char text[64] = {};
    int value = 0;
    uint8_t count = 0;
    // Large enough for the tone rows. A DTMF tone has 8 samples per millisecond, so 20 ms take 160
    // of the 8000; the dual tone's last argument is a number of samples, 20.
    static int16_t samples[8000] = {};
    const int16_t* recorded = nullptr;
    unsigned char bytes[64] = {};
    // Filled by the CreateCallbacks row and handed to the FreeCallbacks row that follows it. The
    // lambdas capture by reference, so the second one sees the pointer the first one stored.
    CallManagerCallbacks* made = nullptr;
    // Stays 0 if the refused PostCustomEvent row really dropped its function; it is checked after
    // events have been processed.
    int customCalls = 0;
    int start = 0, end = 0;
    // The calls are deferred so that they run in table order in the loop below. The lambdas bring
    // all results to long: a null pointer or CM_NO_HANDLE becomes a chosen number, and an entry
    // without a result gives 0, where the row shows just that the call returns.
    struct Row {
        int slot;
        const char* name;
        std::function<long()> call;
        long expected;
    };
    // Unless a row says otherwise: -2 for an operation, -1 (or no handle)
    // for a getter of a number, 0 for a port, null for a text or record.
    const std::vector<Row> rows = {
        // The callback table is made before the engine starts.
        {3, "CreateCallbacks", [&] { return static_cast<long>(api.CreateCallbacks(CM_API_VERSION, &made)); }, 0},
        {4, "FreeCallbacks", [&] { return static_cast<long>(api.FreeCallbacks(made)); }, 0},
        {6, "ShutdownLibrary", [&] { return static_cast<long>(api.ShutdownLibrary()); }, -2},
        // Stored settings and hooks: taken in any state.
        {86, "EnableEchoCancellation", [&] { return static_cast<long>(api.EnableEchoCancellation(0)); }, 0},
        {103, "SetExtECInitCallback", [&] { return static_cast<long>(api.SetExtECInitCallback(nullptr)); }, 0},
        {104, "SetExtECVersionCallback", [&] { return static_cast<long>(api.SetExtECVersionCallback(nullptr)); }, 0},
        {105, "SetExtECSpeakerCallback", [&] { return static_cast<long>(api.SetExtECSpeakerCallback(nullptr)); }, 0},
        {106, "SetExtECMicCallback", [&] { return static_cast<long>(api.SetExtECMicCallback(nullptr)); }, 0},
        {107, "SetExtECCloseCallback", [&] { return static_cast<long>(api.SetExtECCloseCallback(nullptr)); }, 0},
        {113, "SetTcpPort", [&] { return static_cast<long>(api.SetTcpPort(0)); }, 0},
        {114, "SetTlsPort", [&] { return static_cast<long>(api.SetTlsPort(0)); }, 0},
        {132, "SetSignalDscp", [&] { return static_cast<long>(api.SetSignalDscp(-1)); }, 0},
        {133, "SetApplicationName", [&] { return static_cast<long>(api.SetApplicationName("KQ table")); }, 0},
        // The log needs no engine.
        {115, "OpenLogFile", [&] { return static_cast<long>(api.OpenLogFile(dir.File("before.log").c_str())); }, 0},
        {124, "WriteLog", [&] { return static_cast<long>(api.WriteLog("written before start")); }, 0},
        {116, "DisableLogging", [&] { return static_cast<long>(api.DisableLogging()); }, 0},
        // Nothing is queued, and the function never runs.
        {167, "PostCustomEvent", [&] { return static_cast<long>(api.PostCustomEvent(CountCalls, &customCalls)); }, -2},
        {180, "CreateRegex", [&] { return static_cast<long>(api.CreateRegex("a+", 1, &handle)); }, -2},
        {181, "RegexMatch", [&] { return static_cast<long>(api.RegexMatch(kUnknown, "aaa", &start, &end)); }, -2},
        {182, "DeleteRegex", [&] { return static_cast<long>(api.DeleteRegex(kUnknown)); }, -2},
        // The texts need no engine.
        {1, "GetLibraryRevision", [&] { return api.GetLibraryRevision() == nullptr ? 0L : 1L; }, 1},
        {2, "GetLibraryCommitDate", [&] { return api.GetLibraryCommitDate() == nullptr ? 0L : 1L; }, 1},
        {7, "AddCodec", [&] { return (api.AddCodec(1), 0L); }, 0},
        {8, "ClearCodecs", [&] { return static_cast<long>(api.ClearCodecs()); }, -2},
        {9, "AddUserCodec", [&] { return static_cast<long>(api.AddUserCodec(kUnknown, 1)); }, -2},
        {10, "ClearUserCodecs", [&] { return static_cast<long>(api.ClearUserCodecs(kUnknown)); }, -2},
        {11, "AddUser", [&] { return api.AddUser(1, "x", "x", "x", "x", "x", "x") == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {12, "RemoveUser", [&] { return static_cast<long>(api.RemoveUser(kUnknown)); }, -2},
        {13, "RegisterUser", [&] { return static_cast<long>(api.RegisterUser(kUnknown)); }, -2},
        {14, "UnregisterUser", [&] { return static_cast<long>(api.UnregisterUser(kUnknown)); }, -2},
        {15, "ReservedUserEntry", [&] { return static_cast<long>(api.ReservedUserEntry(nullptr, 1)); }, -2},
        {16, "SetUserFlag", [&] { return static_cast<long>(api.SetUserFlag(kUnknown, 1)); }, -2},
        {17, "SetUserTransport", [&] { return static_cast<long>(api.SetUserTransport(kUnknown, 1)); }, -2},
        {18, "SetUserAuthName", [&] { return static_cast<long>(api.SetUserAuthName(kUnknown, "x")); }, -2},
        {19, "CallCreate", [&] { return static_cast<long>(api.CallCreate(kUnknown, "x", &handle)); }, -2},
        {20, "CallRinging", [&] { return static_cast<long>(api.CallRinging(kUnknown)); }, -2},
        {21, "CallAccept", [&] { return static_cast<long>(api.CallAccept(kUnknown)); }, -2},
        {22, "CallReject", [&] { return static_cast<long>(api.CallReject(kUnknown)); }, -2},
        {23, "CallHold", [&] { return static_cast<long>(api.CallHold(kUnknown)); }, -2},
        {24, "CallUnhold", [&] { return static_cast<long>(api.CallUnhold(kUnknown)); }, -2},
        {25, "CallTransfer", [&] { return static_cast<long>(api.CallTransfer(kUnknown, "x")); }, -2},
        {26, "CallTransferAttended",
         [&] { return static_cast<long>(api.CallTransferAttended(kUnknown, kUnknown)); }, -2},
        {27, "CallHangup", [&] { return static_cast<long>(api.CallHangup(kUnknown)); }, -2},
        {28, "CallSendDtmf", [&] { return static_cast<long>(api.CallSendDtmf(kUnknown, 1)); }, -2},
        {29, "CallOpenRecording", [&] { return static_cast<long>(api.CallOpenRecording(kUnknown, "x", 1)); }, -2},
        {30, "CallStartRecording", [&] { return static_cast<long>(api.CallStartRecording(kUnknown)); }, -2},
        {31, "CallStopRecording", [&] { return static_cast<long>(api.CallStopRecording(kUnknown)); }, -2},
        {32, "CallCloseRecording", [&] { return static_cast<long>(api.CallCloseRecording(kUnknown)); }, -2},
        {33, "ReservedCallEntry", [&] { return static_cast<long>(api.ReservedCallEntry(kUnknown, 1)); }, -2},
        {34, "SetInputMute", [&] { return static_cast<long>(api.SetInputMute(kUnknown, 1)); }, -2},
        {35, "SetOutputMute", [&] { return static_cast<long>(api.SetOutputMute(kUnknown, 1)); }, -2},
        {36, "SetRtpBasePort", [&] { return static_cast<long>(api.SetRtpBasePort(20)); }, -2},
        {37, "SetRtpSessionName", [&] { return static_cast<long>(api.SetRtpSessionName("x")); }, -2},
        {38, "SetSipManagerPointer2", [&] { return static_cast<long>(api.SetSipManagerPointer2(nullptr)); }, -2},
        {39, "SetSipManagerPointer1", [&] { return static_cast<long>(api.SetSipManagerPointer1(nullptr)); }, -2},
        {40, "SetRtpUserName", [&] { return static_cast<long>(api.SetRtpUserName("x")); }, -2},
        {41, "SetRtpUrl", [&] { return static_cast<long>(api.SetRtpUrl("x")); }, -2},
        {42, "SetRtpEmail", [&] { return static_cast<long>(api.SetRtpEmail("x")); }, -2},
        {43, "SelectInputDevice", [&] { return static_cast<long>(api.SelectInputDevice(1)); }, -2},
        {44, "SelectOutputDevice", [&] { return static_cast<long>(api.SelectOutputDevice(1)); }, -2},
        {45, "SelectRingingDevice", [&] { return static_cast<long>(api.SelectRingingDevice(1)); }, -2},
        {46, "GetSelectedInputDevice", [&] { return static_cast<long>(api.GetSelectedInputDevice()); }, -1},
        {47, "GetSelectedOutputDevice", [&] { return static_cast<long>(api.GetSelectedOutputDevice()); }, -1},
        {48, "GetSelectedRingingDevice", [&] { return static_cast<long>(api.GetSelectedRingingDevice()); }, -1},
        {49, "GetAudioDeviceCount", [&] { return static_cast<long>(api.GetAudioDeviceCount()); }, -1},
        {50, "GetAudioDefaultInput", [&] { return static_cast<long>(api.GetAudioDefaultInput()); }, -1},
        {51, "GetAudioDefaultOutput", [&] { return static_cast<long>(api.GetAudioDefaultOutput()); }, -1},
        {52, "GetAudioDeviceInfo", [&] { return api.GetAudioDeviceInfo(1) == nullptr ? 0L : 1L; }, 0},
        {53, "GetAudioDeviceDirection", [&] { return static_cast<long>(api.GetAudioDeviceDirection(nullptr)); }, -1},
        {54, "GenerateDtmfTone", [&] { return (api.GenerateDtmfTone(1, 20, samples), 0L); }, 0},
        {55, "GenerateDualTone", [&] { return (api.GenerateDualTone(20, 20, samples, 20), 0L); }, 0},
        {56, "ProcessEvents", [&] { return (api.ProcessEvents(), 0L); }, 0},
        {57, "AddStunServer", [&] { return static_cast<long>(api.AddStunServer(&handle)); }, -2},
        {58, "RemoveStunServer", [&] { return static_cast<long>(api.RemoveStunServer(kUnknown)); }, -2},
        {59, "SetUserStunServer", [&] { return static_cast<long>(api.SetUserStunServer(kUnknown, kUnknown)); }, -2},
        {60, "SetDefaultStunServer", [&] { return static_cast<long>(api.SetDefaultStunServer(kUnknown)); }, -2},
        {61, "SetStunServerHost", [&] { return static_cast<long>(api.SetStunServerHost(kUnknown, "x")); }, -2},
        {62, "SetStunServerPort", [&] { return static_cast<long>(api.SetStunServerPort(kUnknown, 1)); }, -2},
        {63, "SetStunRefreshInterval", [&] { return static_cast<long>(api.SetStunRefreshInterval(kUnknown, 1)); }, -2},
        {64, "ResolveStunServer", [&] { return static_cast<long>(api.ResolveStunServer(kUnknown)); }, -2},
        {65, "StopUsingStun", [&] { return static_cast<long>(api.StopUsingStun(kUnknown)); }, -2},
        {66, "GetStunServerHost", [&] { return api.GetStunServerHost(kUnknown) == nullptr ? 0L : 1L; }, 0},
        {67, "GetStunServerPort", [&] { return static_cast<long>(api.GetStunServerPort(kUnknown)); }, 0},
        // Getters: their neutral value.
        {68, "GetStunMappedAddress", [&] { return static_cast<long>(api.GetStunMappedAddress(kUnknown)); }, -1},
        {69, "GetStunMappedPort", [&] { return static_cast<long>(api.GetStunMappedPort(kUnknown)); }, 0},
        {70, "GetStunNatType", [&] { return static_cast<long>(api.GetStunNatType(kUnknown)); }, 255},
        {71, "IsStunActive", [&] { return static_cast<long>(api.IsStunActive(kUnknown)); }, -1},
        {72, "GetStunMappedValid", [&] { return static_cast<long>(api.GetStunMappedValid(kUnknown)); }, -1},
        {73, "AddStunPort", [&] { return static_cast<long>(api.AddStunPort(kUnknown, nullptr)); }, -2},
        {74, "CreateSound", [&] { return api.CreateSound(samples, 16, 1, 1, 1, 1) == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {75, "PlaySound", [&] { return static_cast<long>(api.PlaySound(kUnknown, 1)); }, -2},
        {76, "StopSound", [&] { return static_cast<long>(api.StopSound(kUnknown, 1)); }, -2},
        {77, "DeleteSound", [&] { return static_cast<long>(api.DeleteSound(kUnknown)); }, -2},
        // Returns its argument.
        {78, "SetVolumeChangeThreshold", [&] { return api.SetVolumeChangeThreshold(0.5) == 0.5 ? 1L : 0L; }, 1},
        {79, "GetVolumeChangeThreshold", [&] { return static_cast<long>(api.GetVolumeChangeThreshold()); }, -1},
        {80, "SetInputVolume", [&] { return static_cast<long>(api.SetInputVolume(0.5)); }, -2},
        {81, "SetOutputVolume", [&] { return static_cast<long>(api.SetOutputVolume(0.5)); }, -2},
        {82, "EnableMicBoost", [&] { return static_cast<long>(api.EnableMicBoost(1)); }, -2},
        {83, "GetInputVolume", [&] { return static_cast<long>(api.GetInputVolume()); }, -1},
        {84, "GetOutputVolume", [&] { return static_cast<long>(api.GetOutputVolume()); }, -1},
        {85, "GetMicBoost", [&] { return static_cast<long>(api.GetMicBoost()); }, -1},
        {87, "CreateConference", [&] { return api.CreateConference(0, 0) == CM_NO_HANDLE ? -1L : 0L; }, -1},
        {88, "DeleteConference", [&] { return static_cast<long>(api.DeleteConference(kUnknown)); }, -2},
        {89, "StartConference", [&] { return static_cast<long>(api.StartConference(kUnknown)); }, -2},
        {90, "StopConference", [&] { return static_cast<long>(api.StopConference(kUnknown)); }, -2},
        {91, "HoldConference", [&] { return static_cast<long>(api.HoldConference(kUnknown)); }, -2},
        {92, "UnholdConference", [&] { return static_cast<long>(api.UnholdConference(kUnknown)); }, -2},
        {93, "ConferenceAddCall", [&] { return static_cast<long>(api.ConferenceAddCall(kUnknown, kUnknown)); }, -2},
        {94, "ConferenceRemoveCall",
         [&] { return static_cast<long>(api.ConferenceRemoveCall(kUnknown, kUnknown)); }, -2},
        {95, "ConferenceMuteCall", [&] { return static_cast<long>(api.ConferenceMuteCall(kUnknown, kUnknown)); }, -2},
        {96, "ConferenceUnmuteCall",
         [&] { return static_cast<long>(api.ConferenceUnmuteCall(kUnknown, kUnknown)); }, -2},
        {97, "SetConferenceOutputDevice",
         [&] { return static_cast<long>(api.SetConferenceOutputDevice(kUnknown, 0)); }, -2},
        {98, "SetConferenceInputDevice",
         [&] { return static_cast<long>(api.SetConferenceInputDevice(kUnknown, 0)); }, -2},
        {99, "ConferenceHasCall", [&] { return static_cast<long>(api.ConferenceHasCall(kUnknown, kUnknown)); }, -1},
        {100, "GetConferenceCallCount",
         [&] { return static_cast<long>(api.GetConferenceCallCount(kUnknown, &count)); }, -2},
        {101, "GetSipPort", [&] { return static_cast<long>(api.GetSipPort()); }, 0},
        {102, "EnableAudioEnhancement", [&] { return static_cast<long>(api.EnableAudioEnhancement(1)); }, -2},
        // Reserved: no effect in any state.
        {108, "ReservedAudioEntry1", [&] { return static_cast<long>(api.ReservedAudioEntry1()); }, 0},
        {109, "ReservedAudioEntry2", [&] { return static_cast<long>(api.ReservedAudioEntry2()); }, 0},
        {110, "ReservedAudioEntry3", [&] { return static_cast<long>(api.ReservedAudioEntry3()); }, 0},
        // Re-initialises the audio library in any state.
        {111, "ReopenAudioDevices", [&] { return static_cast<long>(api.ReopenAudioDevices()); }, 0},
        {112, "SetIaxUserEncryption", [&] { return static_cast<long>(api.SetIaxUserEncryption(kUnknown, 1)); }, -2},
        // Stored settings.
        {117, "SetFaxEnabled", [&] { return static_cast<long>(api.SetFaxEnabled(1)); }, 0},
        {118, "SetFaxOverlay", [&] { return static_cast<long>(api.SetFaxOverlay(kUnknown, bytes)); }, -2},
        {119, "CallAcceptFax", [&] { return static_cast<long>(api.CallAcceptFax(kUnknown, "x", 1)); }, -2},
        {120, "CallRejectFax", [&] { return static_cast<long>(api.CallRejectFax(kUnknown)); }, -2},
        {121, "CallCreateFax",
         [&] { return static_cast<long>(api.CallCreateFax(kUnknown, "x", kUnknown, &handle)); }, -2},
        {122, "ConvertFaxDocument",
         [&] { return static_cast<long>(api.ConvertFaxDocument("x", &handle, 1, 1.0f, 1.0f)); }, -2},
        {123, "CancelFaxConversion", [&] { return static_cast<long>(api.CancelFaxConversion(kUnknown)); }, -2},
        {125, "CallAcceptTransferRequest",
         [&] { return static_cast<long>(api.CallAcceptTransferRequest(kUnknown, &handle)); }, -2},
        {126, "CallRejectTransferRequest",
         [&] { return static_cast<long>(api.CallRejectTransferRequest(kUnknown)); }, -2},
        {127, "AddPeer", [&] { return static_cast<long>(api.AddPeer(kUnknown, "x", "x", &handle)); }, -2},
        {128, "RemovePeer", [&] { return static_cast<long>(api.RemovePeer(kUnknown)); }, -2},
        {129, "SetUserDtmfMode", [&] { return static_cast<long>(api.SetUserDtmfMode(kUnknown, 1)); }, -2},
        {130, "SetUserSrtpMode", [&] { return static_cast<long>(api.SetUserSrtpMode(kUnknown, 1)); }, -2},
        {131, "SetMediaDscp", [&] { return static_cast<long>(api.SetMediaDscp(1)); }, -2},
        {134, "SetUserRegisterExpiry", [&] { return static_cast<long>(api.SetUserRegisterExpiry(kUnknown, 1)); }, -2},
        {135, "StartMwi", [&] { return static_cast<long>(api.StartMwi(kUnknown, 1)); }, -2},
        {136, "GetFaxDocumentInfo",
         [&] { return static_cast<long>(api.GetFaxDocumentInfo("x", text, 64, &value)); }, -2},
        {137, "SendVideoFrame", [&] { return static_cast<long>(api.SendVideoFrame(nullptr, bytes, 64)); }, -2},
        {138, "CallCreateWithVideo",
         [&] { return static_cast<long>(api.CallCreateWithVideo(kUnknown, "x", &handle)); }, -2},
        {139, "SetVideoBitRate", [&] { return static_cast<long>(api.SetVideoBitRate(1)); }, 0},
        {140, "AddCifResolution", [&] { return static_cast<long>(api.AddCifResolution(1, 1, 1.0f)); }, 0},
        {141, "ClearCifResolutions", [&] { return static_cast<long>(api.ClearCifResolutions()); }, 0},
        {142, "SetVideoFrameCallback", [&] { return static_cast<long>(api.SetVideoFrameCallback(nullptr)); }, 0},
        {143, "CallEnableVideo", [&] { return static_cast<long>(api.CallEnableVideo(kUnknown)); }, -2},
        {144, "CallDisableVideo", [&] { return static_cast<long>(api.CallDisableVideo(kUnknown)); }, -2},
        {145, "EndServerSubscription",
         [&] { return static_cast<long>(api.EndServerSubscription(kUnknown, 1, "x")); }, -2},
        {146, "SubscriptionAccept", [&] { return static_cast<long>(api.SubscriptionAccept(kUnknown, 1, "x")); }, -2},
        {147, "AddContact", [&] { return static_cast<long>(api.AddContact(kUnknown, "x", &handle, 1, 1)); }, -2},
        {148, "RemoveContact", [&] { return static_cast<long>(api.RemoveContact(kUnknown)); }, -2},
        {149, "RefreshContact", [&] { return static_cast<long>(api.RefreshContact(kUnknown)); }, -2},
        {150, "PublishStatus", [&] { return static_cast<long>(api.PublishStatus(kUnknown, 1, "x", 1)); }, -2},
        {151, "StopPresencePublication", [&] { return static_cast<long>(api.StopPresencePublication(kUnknown)); }, -2},
        {152, "SendPagerMessage",
         [&] { return static_cast<long>(api.SendPagerMessage(kUnknown, 1, "x", &handle)); }, -2},
        {153, "SetMessageComposingState",
         [&] { return static_cast<long>(api.SetMessageComposingState(kUnknown, 1)); }, -2},
        {154, "CreateRecording", [&] { return static_cast<long>(api.CreateRecording(1, &handle)); }, -2},
        {155, "StartRecording", [&] { return static_cast<long>(api.StartRecording(kUnknown)); }, -2},
        {156, "StopRecording", [&] { return static_cast<long>(api.StopRecording(kUnknown)); }, -2},
        {157, "GetRecordingData",
         [&] { return static_cast<long>(api.GetRecordingData(kUnknown, &recorded, &value)); }, -2},
        {158, "PlayRecording", [&] { return static_cast<long>(api.PlayRecording(kUnknown, &handle)); }, -2},
        {159, "DeleteRecording", [&] { return static_cast<long>(api.DeleteRecording(kUnknown)); }, -2},
        {160, "AddCertificates", [&] { return static_cast<long>(api.AddCertificates("x")); }, -2},
        {161, "AddCertificatesFromBuffer",
         [&] { return static_cast<long>(api.AddCertificatesFromBuffer("x", 64)); }, -2},
        {162, "SetUserRport", [&] { return static_cast<long>(api.SetUserRport(kUnknown, 1)); }, -2},
        {163, "SetUserRportForMedia", [&] { return static_cast<long>(api.SetUserRportForMedia(kUnknown, 1)); }, -2},
        {164, "ResetDns", [&] { return static_cast<long>(api.ResetDns()); }, -2},
        {165, "StartPlaybackAsInput", [&] { return static_cast<long>(api.StartPlaybackAsInput(kUnknown, 1)); }, -2},
        {166, "StopPlaybackAsInput", [&] { return static_cast<long>(api.StopPlaybackAsInput()); }, -2},
        {168, "SetUserKeepAlive", [&] { return static_cast<long>(api.SetUserKeepAlive(kUnknown, 1)); }, -2},
        {169, "SetUserPresenceWatcher", [&] { return static_cast<long>(api.SetUserPresenceWatcher(kUnknown, 1)); }, -2},
        {170, "SetUserKpml", [&] { return static_cast<long>(api.SetUserKpml(kUnknown, 1)); }, -2},
        {179, "SetUserForceRfc3264", [&] { return static_cast<long>(api.SetUserForceRfc3264(kUnknown, 1)); }, -2},
        {183, "ParseSipUri", [&] { return static_cast<long>(api.ParseSipUri("x", text, 64, text, 64)); }, -2},
    };
    for (const Row& row : rows)
        Slot(row.slot, row.name, row.call(), row.expected);
    // If the custom event had been queued in spite of its -2, this would run it and the count
    // below would be 1.
    api.ProcessEvents();
    EXPECT_EQ(customCalls, 0);
    // Read after the DisableLogging row, so the line was written to the file by an engine that had
    // not been started.
    EXPECT_NE(ReadFile(dir.File("before.log")).find("written before start"), std::string::npos);
    // The same rows run in the other test with the engine started, which shows that these answers
    // do not depend on its state.
    CryptoRows(material);
    // The last row starts the engine.
    Slot(5, "InitializeLibrary", Start(), 0);
    ExpectEverySlotHasARow();
}

// The steps build on each other: accounts come before calls, a connected call before the
// conference and the transfers, a finished conversion before the fax call. Handles and devices
// made early are used to the end, so moving a block can take away what a later one needs.
TEST_F(EverySlot, AfterStartEachReachesItsOperation)
{
    const KeyMaterial material = MakeKeyMaterial(dir);
    ASSERT_FALSE(material.key.empty());
    // Made before the engine starts and before MakePeer(), which installs the recorder in it.
    ASSERT_EQ(api.CreateCallbacks(CM_API_VERSION, &peerTable), 0);
    // Chosen here and not inside Start(), because the peer has to be told which port to use as its
    // proxy and the GetSipPort row compares with it.
    const int sipPort = FreeUdpPort();
    ASSERT_EQ(Start(sipPort), 0);
    // Stops the test when the peer could not be set up; all the calls below need it.
    ASSERT_NO_FATAL_FAILURE(MakePeer(sipPort));
    // Used to read settings back from the manager itself, so a row is not satisfied by a return
    // code of 0 alone.
    SipCallManager& sip = *Engine().sip;
    const std::string peerDomain = "127.0.0.1:" + std::to_string(peerPort);

    // Life cycle, texts, callbacks, custom events, the log.
    Slot(1, "GetLibraryRevision", std::strcmp(api.GetLibraryRevision(), "6357"), 0);
    // rfind with position 0 finds the text only at the very start. The check is for a prefix, and
    // whatever follows the date is left open.
    Slot(2, "GetLibraryCommitDate",
         std::string(api.GetLibraryCommitDate()).rfind("Library last commit date : 2010-02-05", 0), 0);
    CallManagerCallbacks* made = nullptr;
    Slot(3, "CreateCallbacks", api.CreateCallbacks(CM_API_VERSION, &made), 0);
    Slot(4, "FreeCallbacks", api.FreeCallbacks(made), 0);
    // A second start is refused and leaves the running engine as it was; the rows below go on
    // using it.
    Slot(5, "InitializeLibrary", api.InitializeLibrary(callbacks, FreeUdpPort(), FreeUdpPort()), -2);
    Slot(133, "SetApplicationName", api.SetApplicationName("KQ table"), 0);
    // Before the start these two port settings are accepted with 0. Once the engine runs they are
    // refused, so they must be made first.
    Slot(113, "SetTcpPort", api.SetTcpPort(5070), -2);
    Slot(114, "SetTlsPort", api.SetTlsPort(5071), -2);
    Slot(101, "GetSipPort", api.GetSipPort(), sipPort);
    int customCalls = 0;
    Slot(167, "PostCustomEvent", api.PostCustomEvent(CountCalls, &customCalls), 0);
    EXPECT_EQ(customCalls, 0) << "runs only when events are processed";
    api.ProcessEvents();
    // The expected 1 is the number of times the function ran, not a result of ProcessEvents, which
    // the row could not compare.
    Slot(56, "ProcessEvents", customCalls, 1);
    Slot(115, "OpenLogFile", api.OpenLogFile(dir.File("after.log").c_str()), 0);
    Slot(124, "WriteLog", api.WriteLog("written after start"), 0);
    Slot(116, "DisableLogging", api.DisableLogging(), 0);
    // Writing to a disabled log still gives 0. The file has to be read to see that the line was
    // dropped.
    Slot(124, "WriteLog when disabled", api.WriteLog("not written"), 0);
    const std::string log = ReadFile(dir.File("after.log"));
    EXPECT_NE(log.find("written after start"), std::string::npos);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    // Filled with a marker value so that samples nobody wrote can be recognised. The DTMF tone of
    // 2 ms takes 2 times 8 = 16 samples, indexes 0 to 15, and the dual tone below is put at 17 and
    // 18; 16 and 19 must keep the marker.
    std::vector<int16_t> tone(20, 0x5a5a);
    // Signed samples around 0: the sines' sum, written for 2 ms.
    api.GenerateDtmfTone(1, 2, tone.data());
    // The first sample is 0 because the sines start there. Index 15 must have been written and
    // index 16 must not.
    Slot(54, "GenerateDtmfTone", tone[0] == 0 && tone[1] != 0 && tone[15] != 0x5a5a && tone[16] == 0x5a5a, 1);
    api.GenerateDualTone(697, 1209, tone.data() + 17, 2);
    // 697 and 1209 Hz are the two frequencies of the DTMF key 1, so the second sample must equal
    // the second sample of the first tone. The marker at 19 shows that the last argument counts
    // samples.
    Slot(55, "GenerateDualTone", tone[17] == 0 && tone[18] == tone[1] && tone[19] == 0x5a5a, 1);
    CryptoRows(material);

    // A one-page document for the document slots and the fax call.
    fax_doc_test::TiffPage page;
    page.value = [](int x, int y, int) { return (x + y) % 40 < 2 ? 1u : 0u; };
    const std::string document = fax_doc_test::WriteTiff("every_slot.tif", {page});
    char name[64] = {};
    int pages = 0;
    Slot(136, "GetFaxDocumentInfo", api.GetFaxDocumentInfo(document.c_str(), name, sizeof name, &pages), 0);
    EXPECT_EQ(pages, 1);

    // Codecs.
    Slot(8, "ClearCodecs", api.ClearCodecs(), -2);
    EXPECT_TRUE(sip.GetCodecs().empty()) << "-2 although it cleared";
    for (int codec : {CODEC_PCMU, CODEC_TELEPHONE_EVENT, CODEC_H263_1998})
        api.AddCodec(codec);
    // The three codecs are counted in the SIP side's own list. That works because the list was
    // emptied just before.
    Slot(7, "AddCodec", sip.GetCodecs().size(), 3);

    // RTP and SDP settings, DSCP.
    const auto rtpBase = static_cast<uint16_t>(FreeUdpPortBlock(32));
    Slot(36, "SetRtpBasePort", api.SetRtpBasePort(rtpBase), 0);
    EXPECT_EQ(sip.GetRtpBasePort(), rtpBase);
    Slot(37, "SetRtpSessionName", api.SetRtpSessionName("KQ table"), 0);
    Slot(40, "SetRtpUserName", api.SetRtpUserName("kqtable"), 0);
    Slot(41, "SetRtpUrl", api.SetRtpUrl("http://example.test/"), 0);
    Slot(42, "SetRtpEmail", api.SetRtpEmail("table@example.test"), 0);
    // The four texts are joined in a fixed order, so a text stored in the wrong field fails as
    // well as a missing one.
    EXPECT_EQ(sip.GetSdpSessionName() + sip.GetSdpOriginUser() + sip.GetSdpUri() + sip.GetSdpEmail(),
              "KQ tablekqtablehttp://example.test/table@example.test");
    // Both pointer entries are handed the manager that is already running.
    Slot(38, "SetSipManagerPointer2", api.SetSipManagerPointer2(&sip), 0);
    Slot(39, "SetSipManagerPointer1", api.SetSipManagerPointer1(&sip), 0);
    Slot(131, "SetMediaDscp", api.SetMediaDscp(10), 0);
    EXPECT_EQ(sip.GetRtpDscp(), 10);
    Slot(132, "SetSignalDscp", api.SetSignalDscp(10), 0);
    EXPECT_EQ(sip.GetSignalDscp(), 10);
    Slot(160, "AddCertificates", api.AddCertificates(material.certificateFile.c_str()), 0);
    const std::string pem = ReadFile(material.certificateFile);
    // The length is that of the PEM text without a terminator. It is the same certificate that the
    // row above loads from its file.
    Slot(161, "AddCertificatesFromBuffer", api.AddCertificatesFromBuffer(pem.c_str(), static_cast<int>(pem.size())),
         0);
    Slot(164, "ResetDns", api.ResetDns(), 0);
    // 8 bytes hold "sip" and "bob" with their terminators. The angle brackets around the address
    // must not end up in either part.
    char scheme[8] = {};
    char user[8] = {};
    Slot(183, "ParseSipUri", api.ParseSipUri("<sip:bob@example.com>", scheme, sizeof scheme, user, sizeof user), 0);
    EXPECT_EQ(std::string(scheme) + " " + user, "sip bob");

    // Accounts: alice calls bob at the peer; carol is removed; dave registers there.
    const EngineHandle alice = api.AddUser(CM_PROTOCOL_SIP, "alice", "", "", peerDomain.c_str(), "Alice", nullptr);
    Slot(11, "AddUser", alice != CM_NO_HANDLE, 1);
    // Carol exists to be removed; dave is registered here and gets the mapped port in the STUN
    // part at the end.
    const EngineHandle carol = api.AddUser(CM_PROTOCOL_SIP, "carol", "", "", peerDomain.c_str(), "Carol", nullptr);
    const EngineHandle dave = api.AddUser(CM_PROTOCOL_SIP, "dave", "", "", peerDomain.c_str(), "Dave", nullptr);
    const EngineHandle iax = api.AddUser(CM_PROTOCOL_IAX2, "erin", "pw", "127.0.0.1", "default", "Erin", "");
    ASSERT_NE(iax, CM_NO_HANDLE);
    Slot(12, "RemoveUser", api.RemoveUser(carol), 0);
    // The refusal of the second removal proves that the first one took the account away.
    Slot(12, "RemoveUser twice", api.RemoveUser(carol), -2);
    Slot(112, "SetIaxUserEncryption", api.SetIaxUserEncryption(iax, 1), 0);
    Slot(12, "RemoveUser of an IAX2 account", api.RemoveUser(iax), 0);
    // The 0 says that the request was accepted for sending. No outcome of a registration is
    // awaited.
    Slot(13, "RegisterUser", api.RegisterUser(dave), 0);
    Slot(14, "UnregisterUser", api.UnregisterUser(dave), 0);
    Slot(15, "ReservedUserEntry", api.ReservedUserEntry(nullptr, 1), -2);
    Slot(16, "SetUserFlag", api.SetUserFlag(alice, 1), 0);
    Slot(17, "SetUserTransport", api.SetUserTransport(alice, CM_TRANSPORT_UDP), 0);
    Slot(17, "SetUserTransport 3", api.SetUserTransport(alice, 3), -2);
    Slot(18, "SetUserAuthName", api.SetUserAuthName(alice, "alice-auth"), 0);
    Slot(9, "AddUserCodec", api.AddUserCodec(alice, CODEC_PCMU), 0);
    Slot(9, "AddUserCodec of IAX2 only", api.AddUserCodec(alice, 2), -2);
    // The account's own codec list is emptied again before its first call.
    Slot(10, "ClearUserCodecs", api.ClearUserCodecs(alice), 0);
    Slot(129, "SetUserDtmfMode", api.SetUserDtmfMode(alice, 1), 0);
    Slot(130, "SetUserSrtpMode", api.SetUserSrtpMode(alice, 0), 0);
    Slot(134, "SetUserRegisterExpiry", api.SetUserRegisterExpiry(alice, 120), 0);
    Slot(162, "SetUserRport", api.SetUserRport(alice, 1), 0);
    Slot(163, "SetUserRportForMedia", api.SetUserRportForMedia(alice, 0), 0);
    Slot(168, "SetUserKeepAlive", api.SetUserKeepAlive(alice, -1), 0);
    Slot(169, "SetUserPresenceWatcher", api.SetUserPresenceWatcher(alice, 0), 0);
    Slot(170, "SetUserKpml", api.SetUserKpml(alice, 0), 0);
    Slot(179, "SetUserForceRfc3264", api.SetUserForceRfc3264(alice, 0), 0);
    // The second argument depends on the first. With an account it is a text, the fax identifier
    // read back below; with CM_NO_HANDLE it is an array of two pointers to documents.
    Slot(118, "SetFaxOverlay with an account", api.SetFaxOverlay(alice, "+1 555 0100"), 0);
    {
        // The account belongs to the manager, so the pointer from FindUser() is used only while
        // its mutex is held. The extra braces release the lock before the next calls through the
        // table.
        std::lock_guard<std::recursive_mutex> lock(sip.UsersMutex());
        SipUser* account = sip.FindUser(alice);
        ASSERT_NE(account, nullptr);
        // Reads back what SetUserFlag, SetUserAuthName, SetUserRegisterExpiry,
        // SetUserPresenceWatcher and SetFaxOverlay stored, which ties these rows to alice's
        // account in particular.
        EXPECT_TRUE(account->GetSpareFlag());
        EXPECT_EQ(account->GetAuthUserName(), "alice-auth");
        EXPECT_EQ(account->GetRegisterExpiry(), 120);
        EXPECT_FALSE(account->GetPresenceWatcher());
        EXPECT_EQ(account->GetFaxIdentifier(), "+1 555 0100");
    }
    Slot(118, "SetFaxOverlay with an unknown account", api.SetFaxOverlay(kUnknown, "x"), -2);
    {
        using namespace fax_doc_test;
        const Bytes watermark =
            LengthPrefixed(TiffBytes("every_slot_watermark.tif", {GrayOverlay(60, 40, [](int, int) { return 100u; })}));
        const Bytes footer = LengthPrefixed(TiffBytes(
            "every_slot_footer.tif", {AlphaOverlay(400, 20, [](int, int) { return 0u; }, [](int, int) { return 255u; })}));
        // The watermark goes first and the footer second, each as a length-prefixed TIFF. The
        // array holds bare pointers, so both byte buffers have to stay alive through the call.
        const void* record[2] = {watermark.data(), footer.data()};
        Slot(118, "SetFaxOverlay for -1", api.SetFaxOverlay(CM_NO_HANDLE, record), -2);
    }
    Slot(135, "StartMwi", api.StartMwi(alice, 60), 0);

    // Sound devices, the mixers, sounds and recordings.
    const int microphone = audio_test::FindDevice("kq_microphone");
    // The devices are looked up by name, since their indexes depend on the order in which the
    // sound library lists them.
    const int speaker = audio_test::FindDevice("kq_speaker");
    const int ringer = audio_test::FindDevice("kq_ringer");
    // The default device and the three kq_ devices make 4. Valid indexes are therefore 0 to 3, and
    // 4 is the first that must give null.
    Slot(49, "GetAudioDeviceCount", api.GetAudioDeviceCount(), 4);
    Slot(50, "GetAudioDefaultInput", api.GetAudioDefaultInput(), audio_test::FindDevice("default"));
    Slot(51, "GetAudioDefaultOutput", api.GetAudioDefaultOutput(), audio_test::FindDevice("default"));
    const PaDeviceInfo* info = api.GetAudioDeviceInfo(speaker);
    Slot(52, "GetAudioDeviceInfo", info != nullptr && std::string(info->name) == "kq_speaker", 1);
    Slot(52, "GetAudioDeviceInfo at the count", api.GetAudioDeviceInfo(4) == nullptr, 1);
    Slot(53, "GetAudioDeviceDirection", api.GetAudioDeviceDirection(info), 2);
    Slot(43, "SelectInputDevice", api.SelectInputDevice(microphone), 0);
    Slot(44, "SelectOutputDevice", api.SelectOutputDevice(speaker), 0);
    Slot(45, "SelectRingingDevice", api.SelectRingingDevice(ringer), 0);
    Slot(46, "GetSelectedInputDevice", api.GetSelectedInputDevice(), microphone);
    Slot(47, "GetSelectedOutputDevice", api.GetSelectedOutputDevice(), speaker);
    Slot(48, "GetSelectedRingingDevice", api.GetSelectedRingingDevice(), ringer);
    // The handle names no call and the row still expects 0: the mute is a flag of the audio driver
    // and not of a call. It is taken back at once, so later calls in this test are not muted.
    Slot(34, "SetInputMute", api.SetInputMute(kUnknown, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsInputMuted());
    EXPECT_EQ(api.SetInputMute(kUnknown, 0), 0);
    Slot(35, "SetOutputMute", api.SetOutputMute(kUnknown, 1), 0);
    EXPECT_TRUE(AudioDeviceDriver::IsOutputMuted());
    EXPECT_EQ(api.SetOutputMute(kUnknown, 0), 0);
    // An exact comparison is right here, because the value is handed back without any arithmetic
    // on it.
    Slot(78, "SetVolumeChangeThreshold", api.SetVolumeChangeThreshold(0.2) == 0.2, 1);
    Slot(79, "GetVolumeChangeThreshold", api.GetVolumeChangeThreshold() == 0.2, 1);
    Slot(80, "SetInputVolume", api.SetInputVolume(0.5), 0);
    // A mixer control moves in whole steps, so the volume that is read back may differ slightly
    // from the one set. Hence the tolerance, here and for the output.
    Slot(83, "GetInputVolume", std::abs(api.GetInputVolume() - 0.5) < 0.04, 1);
    Slot(81, "SetOutputVolume", api.SetOutputVolume(0.3), 0);
    Slot(84, "GetOutputVolume", std::abs(api.GetOutputVolume() - 0.3) < 0.02, 1);
    // This row expects -2 while the next one reads the boost as 1, so the getter and not the
    // return code tells the state.
    Slot(82, "EnableMicBoost", api.EnableMicBoost(1), -2);
    Slot(85, "GetMicBoost", api.GetMicBoost(), 1);
    Slot(86, "EnableEchoCancellation", api.EnableEchoCancellation(0), 0);
    Slot(102, "EnableAudioEnhancement", api.EnableAudioEnhancement(1), 0);
    // The effect is read from the audio driver, where the setting is called skew compensation, and
    // is switched off again on the next line.
    EXPECT_TRUE(AudioDeviceDriver::IsSkewCompensationEnabled());
    EXPECT_EQ(api.EnableAudioEnhancement(0), 0);
    Slot(103, "SetExtECInitCallback", api.SetExtECInitCallback(nullptr), 0);
    Slot(104, "SetExtECVersionCallback", api.SetExtECVersionCallback(nullptr), 0);
    Slot(105, "SetExtECSpeakerCallback", api.SetExtECSpeakerCallback(nullptr), 0);
    Slot(106, "SetExtECMicCallback", api.SetExtECMicCallback(nullptr), 0);
    Slot(107, "SetExtECCloseCallback", api.SetExtECCloseCallback(nullptr), 0);
    Slot(108, "ReservedAudioEntry1", api.ReservedAudioEntry1(), 0);
    Slot(109, "ReservedAudioEntry2", api.ReservedAudioEntry2(), 0);
    Slot(110, "ReservedAudioEntry3", api.ReservedAudioEntry3(), 0);
    // Regular expressions.
    EngineHandle regex = 0;
    Slot(180, "CreateRegex", api.CreateRegex("a+", 1, &regex), 0);
    int from = -1, to = -1;
    Slot(181, "RegexMatch", api.RegexMatch(regex, "baaac", &from, &to), 0);
    // Checks both positions in one number. In "baaac" the run of a's starts at index 1 and ends
    // before index 4, and 1 times 10 plus 4 is 14.
    EXPECT_EQ(from * 10 + to, 14);
    Slot(182, "DeleteRegex", api.DeleteRegex(regex), 0);
    Slot(182, "DeleteRegex twice", api.DeleteRegex(regex), -2);

    // A call from alice to bob: what a connected call takes.
    EngineHandle call = 0;
    // The 0 only means that the call was placed. PeerAnswers() then waits until it is connected,
    // which the rows below rely on.
    Slot(19, "CallCreate", api.CallCreate(alice, "bob", &call), 0);
    const uint64_t bobSide = PeerAnswers(call);
    Slot(28, "CallSendDtmf", api.CallSendDtmf(call, 5), 0);
    // The event is awaited as well, because the return code alone does not show that the digit was
    // sent.
    EXPECT_TRUE(Await(CM_EV_CALL_DTMF_SENT, call));
    // The four recording entries go through one life cycle: open a file, start, stop, close.
    Slot(29, "CallOpenRecording", api.CallOpenRecording(call, dir.File("call.wav").c_str(), 0), 0);
    Slot(30, "CallStartRecording", api.CallStartRecording(call), 0);
    Slot(31, "CallStopRecording", api.CallStopRecording(call), 0);
    Slot(32, "CallCloseRecording", api.CallCloseRecording(call), 0);
    Slot(33, "ReservedCallEntry", api.ReservedCallEntry(call, 1), -2);
    Slot(23, "CallHold", api.CallHold(call), 0);
    // The hold is checked on bob's side of the call, which shows that it travelled to the other
    // party and was not just noted locally.
    EXPECT_TRUE(Await(CM_EV_CALL_HELD_BY_REMOTE, bobSide));
    Slot(24, "CallUnhold", api.CallUnhold(call), 0);
    EXPECT_TRUE(Await(CM_EV_CALL_RESUMED_BY_REMOTE, bobSide));

    // The call in a local conference.
    const EngineHandle conference =
        api.CreateConference(static_cast<uint8_t>(microphone), static_cast<uint8_t>(speaker));
    Slot(87, "CreateConference", conference != CM_NO_HANDLE, 1);
    Slot(93, "ConferenceAddCall", api.ConferenceAddCall(conference, call), 0);
    // This entry takes the call first and the conference second, the reverse of ConferenceAddCall
    // above.
    Slot(99, "ConferenceHasCall", api.ConferenceHasCall(call, conference), 1);
    // Starts at 0, so the 1 expected below must have been written by the entry.
    uint8_t members = 0;
    Slot(100, "GetConferenceCallCount", api.GetConferenceCallCount(conference, &members), 0);
    EXPECT_EQ(members, 1);
    Slot(95, "ConferenceMuteCall", api.ConferenceMuteCall(conference, call), 0);
    Slot(96, "ConferenceUnmuteCall", api.ConferenceUnmuteCall(conference, call), 0);
    Slot(98, "SetConferenceInputDevice", api.SetConferenceInputDevice(conference, static_cast<uint8_t>(microphone)),
         0);
    Slot(97, "SetConferenceOutputDevice", api.SetConferenceOutputDevice(conference, static_cast<uint8_t>(speaker)),
         0);
    Slot(89, "StartConference", api.StartConference(conference), 0);
    Slot(91, "HoldConference", api.HoldConference(conference), 0);
    // The total is 2 because the event of the earlier CallHold is still in the record. With the
    // default of 1 this would pass before the conference's hold had arrived.
    EXPECT_TRUE(Await(CM_EV_CALL_HELD_BY_REMOTE, bobSide, 2));
    Slot(92, "UnholdConference", api.UnholdConference(conference), 0);
    EXPECT_TRUE(Await(CM_EV_CALL_RESUMED_BY_REMOTE, bobSide, 2));
    Slot(90, "StopConference", api.StopConference(conference), 0);
    Slot(94, "ConferenceRemoveCall", api.ConferenceRemoveCall(conference, call), 0);
    // A known conference without the call gives 0; once the conference is deleted the same
    // question gives -1.
    Slot(99, "ConferenceHasCall after removal", api.ConferenceHasCall(call, conference), 0);
    Slot(88, "DeleteConference", api.DeleteConference(conference), 0);
    Slot(99, "ConferenceHasCall of a deleted conference", api.ConferenceHasCall(call, conference), -1);

    // Calls the peer places: ringing, accepted, their REFERs refused and
    // taken, a rejected one; then the transfers the engine asks for.
    const EngineHandle incoming = PeerCalls(alice, "alice");
    ASSERT_NE(incoming, 0u);
    // Ringing is signalled before the call is accepted. PeerCalls() has already waited for the
    // offer to be read, so the accept finds a codec.
    Slot(20, "CallRinging", api.CallRinging(incoming), 0);
    Slot(21, "CallAccept", api.CallAccept(incoming), 0);
    ASSERT_TRUE(Await(CM_EV_CALL_CONNECTED, incoming));
    // Copied because the next PeerCalls() overwrites peerCall, while the transfers below still
    // need this one.
    const uint64_t peerIncoming = peerCall;
    EXPECT_TRUE(Await(CM_EV_CALL_CONNECTED, peerIncoming));
    // The peer asks the engine to call carol instead. The request arrives as an event on the
    // engine's side of the call, and refusing it must show up as a failed transfer on the peer's
    // side.
    EXPECT_EQ(peer->CallTransfer(peerIncoming, "carol"), 0);
    ASSERT_TRUE(Await(CM_EV_CALL_TRANSFER_REQUESTED, incoming));
    Slot(126, "CallRejectTransferRequest", api.CallRejectTransferRequest(incoming), 0);
    EXPECT_TRUE(Await(CM_EV_CALL_TRANSFER_FAILED, peerIncoming));
    EXPECT_EQ(peer->CallTransfer(peerIncoming, "bob"), 0);
    // The second request on the same call, hence a total of 2: the event of the refused one is
    // still recorded.
    ASSERT_TRUE(Await(CM_EV_CALL_TRANSFER_REQUESTED, incoming, 2));
    EngineHandle transferred = 0;
    // Accepting makes the engine place a new call to the transfer's target, and its handle is
    // written to `transferred`. The target is bob, so the peer sees one more incoming call and
    // answers it.
    Slot(125, "CallAcceptTransferRequest", api.CallAcceptTransferRequest(incoming, &transferred), 0);
    const uint64_t bobTransferred = PeerAnswers(transferred);
    // An attended transfer takes a held call as the one to replace.
    Slot(26, "CallTransferAttended of a call not held", api.CallTransferAttended(call, transferred), -2);
    // Put on hold to make it usable as the call to be replaced; a moment ago it was refused for
    // not being held. The wait makes sure that the hold has reached the peer before the transfer
    // is asked for.
    ASSERT_EQ(api.CallHold(transferred), 0);
    ASSERT_TRUE(Await(CM_EV_CALL_HELD_BY_REMOTE, bobTransferred));
    Slot(26, "CallTransferAttended", api.CallTransferAttended(call, transferred), 0);
    EXPECT_TRUE(Await(CM_EV_CALL_TRANSFER_REQUESTED, bobSide)) << "the REFER follows the hold";
    // A blind transfer of a call still ringing redirects it.
    const EngineHandle redirected = PeerCalls(alice, "alice");
    // The call has been announced but not accepted, so the transfer sends the caller on to carol.
    // The success event comes for the engine's handle.
    Slot(25, "CallTransfer", api.CallTransfer(redirected, "carol"), 0);
    EXPECT_TRUE(Await(CM_EV_CALL_TRANSFER_SUCCEEDED, redirected));
    const EngineHandle refused = PeerCalls(alice, "alice");
    Slot(22, "CallReject", api.CallReject(refused), 0);
    Slot(27, "CallHangup", api.CallHangup(call), 0);
    // The second hangup is refused, which shows that the first one ended the call.
    Slot(27, "CallHangup twice", api.CallHangup(call), -2);
    // The transferee may have ended the old call itself.
    api.CallHangup(incoming);
    api.CallHangup(transferred);
    api.CallHangup(redirected);

    // A video call: the stream takes a picture; video off and on again.
    Slot(139, "SetVideoBitRate", api.SetVideoBitRate(256000), 0);
    Slot(141, "ClearCifResolutions", api.ClearCifResolutions(), 0);
    Slot(140, "AddCifResolution", api.AddCifResolution(176, 144, 15.0f), 0);
    // Exactly 1 shows that the list was emptied and then got the new size.
    EXPECT_EQ(sip.GetCifResolutions().size(), 1u);
    Slot(142, "SetVideoFrameCallback", api.SetVideoFrameCallback(IgnoreFrame), 0);
    EXPECT_EQ(sip.GetVideoFrameCallback(), &IgnoreFrame);
    EngineHandle video = 0;
    Slot(138, "CallCreateWithVideo", api.CallCreateWithVideo(alice, "bob", &video), 0);
    PeerAnswers(video);
    // The stream has to exist before a picture can be sent, and its handle arrives with this
    // event. The ASSERT is needed because the next line takes the first recorded event.
    ASSERT_TRUE(Await(CM_EV_VIDEO_STARTED, video));
    // The event's second argument is a pointer written as hexadecimal text. Base 16 accepts it
    // with or without a leading 0x, and the number is turned back into the pointer.
    void* stream = reinterpret_cast<void*>(
        std::strtoull(Of(CM_EV_VIDEO_STARTED, video).front().args.at(1).c_str(), nullptr, 16));
    // A picture with full-size brightness and two colour planes at a quarter of that size takes
    // 176 times 144 times 3/2 = 38016 bytes. The value 128 throughout is a plain mid grey.
    const std::vector<uint8_t> picture(176 * 144 * 3 / 2, 128);
    Slot(137, "SendVideoFrame", api.SendVideoFrame(stream, picture.data(), static_cast<int>(picture.size())), 0);
    // Video is switched off first and the stopped event awaited, so that switching it on again
    // starts from a call without a stream.
    Slot(144, "CallDisableVideo", api.CallDisableVideo(video), 0);
    EXPECT_TRUE(Await(CM_EV_VIDEO_STOPPED, video));
    Slot(143, "CallEnableVideo", api.CallEnableVideo(video), 0);
    EXPECT_EQ(api.CallHangup(video), 0);

    // Fax: two conversions, one cancelled; the other sent in a call; the
    // peer's fax offers refused and taken.
    Slot(117, "SetFaxEnabled", api.SetFaxEnabled(1), 0);
    EXPECT_TRUE(sip.GetFaxEnabled());
    EngineHandle converted = 0, cancelled = 0;
    Slot(122, "ConvertFaxDocument", api.ConvertFaxDocument(document.c_str(), &converted, 0, 0.0f, 0.0f), 0);
    // A second conversion of the same document is started just to be cancelled, which leaves the
    // first one to finish and supply the fax call.
    ASSERT_EQ(api.ConvertFaxDocument(document.c_str(), &cancelled, 0, 0.0f, 0.0f), 0);
    Slot(123, "CancelFaxConversion", api.CancelFaxConversion(cancelled), 0);
    Slot(123, "CancelFaxConversion twice", api.CancelFaxConversion(cancelled), -2);
    // The conversion goes on after its entry has returned and reports its end by this event. The
    // limit is raised from 20 to 120 seconds to give it time.
    ASSERT_TRUE(Await(CM_EV_FAX_DOCUMENT_READY, converted, 1, 120s));
    // Taken before the refused attempt, so the check further down can tell that the refused
    // attempt placed no call and the accepted one placed exactly one.
    const size_t placed = Of(CM_EV_INCOMING_CALL, peerAccount).size();
    EngineHandle faxCall = 0;
    // The cancelled conversion's handle no longer names a document, so there is nothing to send.
    Slot(121, "CallCreateFax without a conversion", api.CallCreateFax(alice, "bob", cancelled, &faxCall), -2);
    Slot(121, "CallCreateFax", api.CallCreateFax(alice, "bob", converted, &faxCall), 0);
    PeerAnswers(faxCall);
    EXPECT_TRUE(Await(CM_EV_FAX_OFFER_SENT, faxCall));
    EXPECT_EQ(Of(CM_EV_INCOMING_CALL, peerAccount).size(), placed + 1) << "only the call with the document";
    EXPECT_EQ(api.CallHangup(faxCall), 0);
    const EngineHandle offered = PeerCalls(alice, "alice", true);
    // The peer's fax offer comes after the call has been answered as an ordinary call, so the
    // engine accepts first and then waits for the offer. The next fax call goes the same way.
    ASSERT_EQ(api.CallAccept(offered), 0) << EventsText();
    ASSERT_TRUE(Await(CM_EV_FAX_OFFERED, offered));
    Slot(120, "CallRejectFax", api.CallRejectFax(offered), 0);
    // The result is left unchecked, since the call may already have ended after the refusal.
    api.CallHangup(offered);
    const EngineHandle taken = PeerCalls(alice, "alice", true);
    ASSERT_EQ(api.CallAccept(taken), 0) << EventsText();
    ASSERT_TRUE(Await(CM_EV_FAX_OFFERED, taken));
    Slot(119, "CallAcceptFax", api.CallAcceptFax(taken, dir.File("received.tif").c_str(), 0), 0);
    EXPECT_TRUE(Await(CM_EV_FAX_STARTED, taken));
    api.CallHangup(taken);  // the peer had no pages to send: the call may have ended

    // Presence and messages: bob watches alice; alice watches bob, writes
    // to him and publishes; a watched peer.
    uint64_t watching = 0;
    // The watching goes from the peer to the engine's alice, which gives the engine a subscription
    // to answer. The handle it gets there comes with the event, as its second argument.
    EXPECT_EQ(peer->AddContact(peerAccount, "alice", &watching, 60), 0);
    ASSERT_TRUE(Await(CM_EV_SUBSCRIPTION_REQUEST, alice));
    const EngineHandle watcher = std::stoull(Of(CM_EV_SUBSCRIPTION_REQUEST, alice).front().args.at(1));
    Slot(146, "SubscriptionAccept", api.SubscriptionAccept(watcher, 1, "at my desk"), 0);
    // The status that alice's side granted must arrive at bob's account, which proves that the
    // acceptance was sent on.
    EXPECT_TRUE(Await(CM_EV_CONTACT_STATUS, peerAccount));
    Slot(145, "EndServerSubscription", api.EndServerSubscription(watcher, 1, nullptr), 0);
    // After the end the handle names nothing, so a late acceptance is refused.
    Slot(146, "SubscriptionAccept once ended", api.SubscriptionAccept(watcher, 1, "x"), -2);
    EngineHandle contact = 0;
    Slot(147, "AddContact", api.AddContact(alice, "bob", &contact, 60, 0), 0);
    // Waits until alice's own subscription has reached bob, whose account is the event's first
    // argument. The refresh and the message below then act on a contact whose first request has
    // gone through.
    ASSERT_TRUE(audio_test::WaitFor([&] {
        Pump();
        for (const RecordedEvent& e : CallbackRecorder::Instance().EventsOf(CM_EV_SUBSCRIPTION_REQUEST))
            if (e.args.at(0) == std::to_string(peerAccount))
                return true;
        return false;
    }));
    Slot(149, "RefreshContact", api.RefreshContact(contact), 0);
    EngineHandle message = 0;
    Slot(152, "SendPagerMessage", api.SendPagerMessage(contact, 2, "hi", &message), 0);
    // Either outcome is good enough here. The row is about the message leaving through this entry,
    // not about the peer accepting it.
    EXPECT_TRUE(audio_test::WaitFor(
        [&] { return !Of(CM_EV_MESSAGE_SENT, alice).empty() || !Of(CM_EV_MESSAGE_FAILED, alice).empty(); }, 20s))
        << "the outcome of the message";
    Slot(153, "SetMessageComposingState", api.SetMessageComposingState(contact, 1), 0);
    Slot(148, "RemoveContact", api.RemoveContact(contact), 0);
    Slot(150, "PublishStatus", api.PublishStatus(alice, 1, "online", 60), 0);
    Slot(151, "StopPresencePublication", api.StopPresencePublication(alice), 0);
    EngineHandle watched = 0;
    // Another kind of watched handle, made and removed on its own; the second removal is refused.
    Slot(127, "AddPeer", api.AddPeer(alice, "Bob", "bob", &watched), 0);
    Slot(128, "RemovePeer", api.RemovePeer(watched), 0);
    Slot(128, "RemovePeer twice", api.RemovePeer(watched), -2);

    // Sounds, recordings and the reopened devices, once the calls are over.
    Slot(111, "ReopenAudioDevices", api.ReopenAudioDevices(), 0);
    EXPECT_EQ(api.GetSelectedOutputDevice(), speaker) << "found again by name";

    const std::vector<int16_t> sound(1600, 100);
    // The size is given in bytes: 1600 samples of 2 bytes each make 3200. The row below shows that
    // a size of 0 makes no sound.
    const EngineHandle played = api.CreateSound(sound.data(), 3200, 1, 8000, 1, 100);
    Slot(74, "CreateSound", played != CM_NO_HANDLE, 1);
    Slot(74, "CreateSound of 0 bytes", api.CreateSound(sound.data(), 0, 1, 8000, 0, 0) == CM_NO_HANDLE, 1);
    Slot(75, "PlaySound", api.PlaySound(played, 1), 0);
    Slot(76, "StopSound", api.StopSound(played, 1), 0);
    // Playing as input uses the same sound after its ordinary playback was stopped. It is stopped
    // in turn before the sound is deleted.
    Slot(165, "StartPlaybackAsInput", api.StartPlaybackAsInput(played, 2), 0);
    Slot(166, "StopPlaybackAsInput", api.StopPlaybackAsInput(), 0);
    Slot(77, "DeleteSound", api.DeleteSound(played), 0);
    EngineHandle recording = 0;
    // 100 stands for milliseconds: at 8 samples per millisecond the full recording is the 800
    // samples awaited below.
    Slot(154, "CreateRecording", api.CreateRecording(100, &recording), 0);
    Slot(155, "StartRecording", api.StartRecording(recording), 0);
    const int16_t* data = nullptr;
    int samples = 0;
    // The samples come in over time, so the entry is asked again until the full number is there.
    // The ASSERT matters because stopping or replaying a partly filled recording would test
    // something else.
    ASSERT_TRUE(audio_test::WaitFor(
        [&] { return api.GetRecordingData(recording, &data, &samples) == 0 && samples == 800; }));
    Slot(157, "GetRecordingData", samples, 800);
    Slot(156, "StopRecording", api.StopRecording(recording), 0);
    // PlayRecording hands out a handle of a sound, which has to be deleted with DeleteSound. That
    // still succeeds after the recording itself is gone.
    EngineHandle replay = 0;
    Slot(158, "PlayRecording", api.PlayRecording(recording, &replay), 0);
    Slot(159, "DeleteRecording", api.DeleteRecording(recording), 0);
    EXPECT_EQ(api.DeleteSound(replay), 0);

    // STUN: discovery against a full-cone NAT, a port mapped for dave.
    ScriptedStunServer::Options options;
    options.nat = ScriptedStunServer::Nat::FullCone;
    options.sipPort = static_cast<uint16_t>(sipPort);
    // The port that the server reports as seen from outside is chosen apart from the engine's real
    // one, so the mapped port row cannot pass by returning the local port.
    options.publicSipPort = static_cast<uint16_t>(FreeUdpPort());
    ScriptedStunServer stun(options);
    // The server must be answering before ResolveStunServer is called, or the discovery would have
    // nobody to ask.
    ASSERT_TRUE(stun.Start());
    EngineHandle server = 0;
    Slot(57, "AddStunServer", api.AddStunServer(&server), 0);
    Slot(61, "SetStunServerHost", api.SetStunServerHost(server, "127.0.0.1"), 0);
    Slot(62, "SetStunServerPort", api.SetStunServerPort(server, stun.Port()), 0);
    Slot(63, "SetStunRefreshInterval", api.SetStunRefreshInterval(server, 30), 0);
    // A refused 0 leaves the server usable; the discovery below still runs with it.
    Slot(63, "SetStunRefreshInterval 0", api.SetStunRefreshInterval(server, 0), -2);
    Slot(66, "GetStunServerHost", std::string(api.GetStunServerHost(server)) == "127.0.0.1", 1);
    Slot(67, "GetStunServerPort", api.GetStunServerPort(server), stun.Port());
    // IsStunActive has four answers in this test: 0 for a known server before discovery, 1 after
    // it, 255 once the server is removed and -1 when the engine has stopped.
    Slot(71, "IsStunActive before discovery", api.IsStunActive(server), 0);
    Slot(72, "GetStunMappedValid before discovery", api.GetStunMappedValid(server), 0);
    Slot(64, "ResolveStunServer", api.ResolveStunServer(server), 0);
    // ResolveStunServer returns before the result is there. The rows that follow read what the
    // discovery found, so they have to wait for this event.
    ASSERT_TRUE(Await(CM_EV_STUN_DISCOVERY_FINISHED, server));
    Slot(71, "IsStunActive", api.IsStunActive(server), 1);
    Slot(72, "GetStunMappedValid", api.GetStunMappedValid(server), 1);
    Slot(68, "GetStunMappedAddress", api.GetStunMappedAddress(server), 0x7f000002);
    Slot(69, "GetStunMappedPort", api.GetStunMappedPort(server), options.publicSipPort);
    Slot(70, "GetStunNatType", api.GetStunNatType(server), 3);
    Slot(60, "SetDefaultStunServer", api.SetDefaultStunServer(server), 0);
    // CM_NO_HANDLE is accepted here and means no default server, unlike an ordinary unknown
    // handle, which is refused before the start.
    Slot(60, "SetDefaultStunServer -1", api.SetDefaultStunServer(CM_NO_HANDLE), 0);
    // The server comes first and the account second.
    Slot(59, "SetUserStunServer", api.SetUserStunServer(server, dave), 0);
    int handler = 0;
    // A result of 0 or more is a success here, so the row tests the sign and not one value. The
    // port becomes usable later, with the event awaited below.
    Slot(73, "AddStunPort", api.AddStunPort(dave, &handler) >= 0, 1);
    EXPECT_TRUE(Await(CM_EV_STUN_PORT_READY, dave));
    // Takes dave off the server before the server is stopped and removed.
    Slot(59, "SetUserStunServer -1", api.SetUserStunServer(CM_NO_HANDLE, dave), 0);
    Slot(65, "StopUsingStun", api.StopUsingStun(server), 0);
    // The expected -2 does not mean that the server is still there: the two rows below show that
    // it is gone.
    Slot(58, "RemoveStunServer", api.RemoveStunServer(server), -2);
    Slot(71, "IsStunActive of a removed server", api.IsStunActive(server), 255);
    Slot(66, "GetStunServerHost of a removed server", api.GetStunServerHost(server) == nullptr, 1);

    // The last row stops the engine; the peer goes first.
    peer.reset();
    // The peer has just been destroyed, so it no longer sends requests to the engine while that is
    // being stopped. Nothing below may use the engine's managers any more.
    Slot(6, "ShutdownLibrary", api.ShutdownLibrary(), 0);
    // The answer is -1 again, as it was before the start, and no longer the 255 of a running
    // engine that does not know the server.
    Slot(71, "IsStunActive after stop", api.IsStunActive(server), -1);
    ExpectEverySlotHasARow();
}

}  // namespace

