// The audio-device lists: which devices each direction lists, from a table put in the engine's place and
// from the real engine on the test sound devices.
#include <gtest/gtest.h>
#include <portaudio.h>
#include <wx/dcmemory.h>

#include <string>
#include <vector>

#include "app/entry_device.h"
#include "audio_engine_fixture.h"
#include "skin_fixture.h"

namespace {

// These tests fill a device list for one direction and compare the names, in order, with what the
// engine reports. The fill reaches the engine through the functions in EngineApi(), so one fixture
// swaps three of them for a made-up device table and puts the old ones back afterwards. The other
// fixture starts the engine and works out the expected names from the same functions. Both use
// this skin text, in which the Wizard dialog holds the list control that successive lists share.
constexpr const char* kRows = R"(<Dialog name="Device.Normal" width="200" height="24"><Static name="Device.Name"/></Dialog>
    <Dialog name="Device.Active" width="200" height="24"><Static name="Device.Name"/></Dialog>
    <Dialog name="Wizard" width="220" height="200">
      <Select name="List.Audio" left="0" top="0" width="200" height="200"/><Slider name="Drag.Audio"/>
    </Dialog>)";

std::vector<std::string> Names(const CDeviceList& list)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < list.GetCount(); ++i)
        names.push_back(ToUtf8(list.GetList()->GetEntry(i)->GetText()));
    return names;
}

// The devices the engine reports, replaced in the table for a test.
struct FakeDevices {
    // The functions put into the engine's table take no context argument, so the devices have to
    // live in static storage. They outlast a test, which is why each test sets both the table and
    // the count.
    static std::vector<PaDeviceInfo>& Table()
    {
        static std::vector<PaDeviceInfo> table;
        return table;
    }
    // The count is kept apart from the table's size so that a test can report an error such as -1,
    // or more devices than have records.
    static int& Count()
    {
        static int count = 0;
        return count;
    }
    static int GetCount() { return Count(); }
    // The result points into the vector, so it is valid only until the table is next assigned. An
    // index outside the table gives null; the negative check comes before the cast, which would
    // turn -1 into a huge number.
    static const PaDeviceInfo* GetInfo(int device)
    {
        auto& table = Table();
        return device >= 0 && static_cast<size_t>(device) < table.size() ? &table[static_cast<size_t>(device)] : nullptr;
    }
    // Both kinds of channel give 2, input alone 0, output alone 1, and neither or a null record
    // -1. Headset with 1 and 2 channels gives 2; Speakers with 0 and 2 gives 1.
    static int GetDirection(const PaDeviceInfo* info)
    {
        if (!info)
            return -1;
        if (info->maxInputChannels > 0 && info->maxOutputChannels > 0)
            return 2;
        return info->maxInputChannels > 0 ? 0 : info->maxOutputChannels > 0 ? 1 : -1;
    }
    static PaDeviceInfo Device(const char* name, int inputs, int outputs)
    {
        // The fields not set here are zero. Only the name's pointer is stored, so callers pass
        // literals, which live as long as the program.
        PaDeviceInfo info{};
        info.name = name;
        info.maxInputChannels = inputs;
        info.maxOutputChannels = outputs;
        return info;
    }
};

class DeviceLists : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        ASSERT_TRUE(LoadSkin(kRows));
        root.reset(CSkin::CreateWindow("Wizard"));
        saved = EngineApi();
    }
    void TearDown() override
    {
        // The engine's table is shared by the process, so replaced functions would otherwise reach
        // the tests that run later.
        EngineApi() = saved;
        SkinTest::TearDown();
    }
    void UseFakeDevices()
    {
        EngineApi().GetAudioDeviceCount = FakeDevices::GetCount;
        EngineApi().GetAudioDeviceInfo = FakeDevices::GetInfo;
        EngineApi().GetAudioDeviceDirection = FakeDevices::GetDirection;
    }

    std::unique_ptr<CWindow> root;
    CallManagerApi saved{};
};

TEST_F(DeviceLists, EachDirectionListsItsOwnDevicesAndThoseOfBoth)
{
    UseFakeDevices();
    FakeDevices::Table() = {FakeDevices::Device("Headset", 1, 2), FakeDevices::Device("Microphone", 2, 0),
                            FakeDevices::Device("Speakers", 0, 2), FakeDevices::Device("Neither", 0, 0),
                            FakeDevices::Device("Bad \xff\xfe name", 1, 1), FakeDevices::Device("Casque \xc3\xa9", 0, 1)};
    // Indexes 6 and 7 are within the count but have null records with direction -1, so the fill
    // has to skip them without reading a name.
    FakeDevices::Count() = static_cast<int>(FakeDevices::Table().size()) + 2;  // two more than there are records
    struct Case {
        int direction;
        std::vector<std::string> names;
    } cases[] = {
        {kDeviceCapture, {"Headset", "Microphone", ""}},
        {kDevicePlayback, {"Headset", "Speakers", "", "Casque \xc3\xa9"}},
    };
    for (const Case& c : cases) {
        CDeviceList list(root.get(), "List.Audio", "Drag.Audio");
        FillDeviceList(list, c.direction, "Device.Normal", "Device.Active");
        EXPECT_EQ(Names(list), c.names) << c.direction << ": a name that is not UTF-8 reads as empty";
        ASSERT_GT(list.GetCount(), 0u);
        auto* first = static_cast<CEntryDevice*>(list.GetList()->GetEntry(0));
        EXPECT_TRUE(first->HasActiveLook());
        // The rows sit in the control under root, which outlives this list object. They are
        // removed so that the next direction starts empty, since filling only appends.
        list.Clear();
    }

    // The rows show their device; a fill appends without clearing.
    CDeviceList list(root.get(), "List.Audio", "Drag.Audio");
    list.AddEntry("First", "Device.Normal", "");
    FillDeviceList(list, kDeviceCapture, "Device.Normal", "");
    EXPECT_EQ(Names(list), (std::vector<std::string>{"First", "Headset", "Microphone", ""}));
    // Index 1 is the first filled row, because the entry added by hand keeps index 0. Its name is
    // looked up in the skin element after the draw.
    auto* row = static_cast<CEntryDevice*>(list.GetList()->GetEntry(1));
    wxBitmap bitmap(200, 24);
    wxMemoryDC dc(bitmap);
    row->Draw(dc, wxRect(0, 0, 200, 24), wxRect(0, 0, 200, 24));
    EXPECT_EQ(row->GetSkin()->FindChild("Device.Name")->GetText(), "Headset");
}

TEST_F(DeviceLists, AnEngineWithoutDevicesListsNothing)
{
    UseFakeDevices();
    FakeDevices::Table().assign(300, FakeDevices::Device("Same", 1, 1));
    // A negative count lists nothing, just like zero. Of 300 usable devices, the first 255 are
    // listed, indexes 0 to 254.
    struct Case {
        int count;
        size_t listed;
    } cases[] = {{-1, 0}, {0, 0}, {300, 255}};
    for (const Case& c : cases) {
        FakeDevices::Count() = c.count;
        CDeviceList list(root.get(), "List.Audio", "Drag.Audio");
        FillDeviceList(list, kDevicePlayback, "Device.Normal", "Device.Active");
        EXPECT_EQ(list.GetCount(), c.listed) << c.count << ": device indexes are one byte";
        list.Clear();
    }
    // Here the function itself is missing, so the fill must test the pointer before it calls it.
    EngineApi().GetAudioDeviceCount = nullptr;
    CDeviceList list(root.get(), "List.Audio", "Drag.Audio");
    FillDeviceList(list, kDevicePlayback, "Device.Normal", "Device.Active");
    EXPECT_EQ(list.GetCount(), 0u) << "no engine attached";
    CDeviceList noList(root.get(), "No.List", "No.Bar");
    // The count function was just set to null, so the fakes go back in. The count is still 300, so
    // the fill really creates entries that have no control to go to.
    UseFakeDevices();
    FillDeviceList(noList, kDevicePlayback, "Device.Normal", "Device.Active");
    EXPECT_EQ(noList.GetCount(), 0u) << "entries given to a missing list are deleted (LeakSanitizer)";
}

class DeviceListsOnEngine : public AudioEngineTest {};

TEST_F(DeviceListsOnEngine, TheTestDevicesInTheEnginesOrder)
{
    // This fixture does not load the rows' skin, so the test makes its own. It is declared before
    // the window, which is therefore destroyed first. The dialogs have no common parent element
    // and need the Skin element around them.
    CMemorySkin skin;
    ASSERT_TRUE(skin.LoadText(std::string("<Skin>") + kRows + "</Skin>"));
    std::unique_ptr<CWindow> root(CSkin::CreateWindow("Wizard"));
    {
        CDeviceList stopped(root.get(), "List.Audio", "Drag.Audio");
        FillDeviceList(stopped, kDevicePlayback, "Device.Normal", "Device.Active");
        EXPECT_EQ(stopped.GetCount(), 0u) << "the engine is not started";
    }
    StartEngine();
    const CallManagerApi& api = EngineApi();
    // The direction serves as the index here, which works because capture and playback are 0 and
    // 1. A device of both directions is added to both lists.
    std::vector<std::string> wanted[2];
    int both = 0;
    for (int i = 0; i < api.GetAudioDeviceCount(); ++i) {
        const PaDeviceInfo* info = api.GetAudioDeviceInfo(i);
        const int direction = api.GetAudioDeviceDirection(info);
        both += direction == kDeviceBoth;
        for (int d : {kDeviceCapture, kDevicePlayback})
            if (direction == d || direction == kDeviceBoth)
                wanted[d].push_back(info->name);
    }
    // Without such a device the test would pass even if the fill ignored devices that work both
    // ways.
    EXPECT_GT(both, 0) << "the test devices include some of both directions";
    EXPECT_NE(std::find(wanted[kDevicePlayback].begin(), wanted[kDevicePlayback].end(), "kq_speaker"),
              wanted[kDevicePlayback].end());
    for (int d : {kDeviceCapture, kDevicePlayback}) {
        CDeviceList list(root.get(), "List.Audio", "Drag.Audio");
        FillDeviceList(list, d, "Device.Normal", "Device.Active");
        EXPECT_EQ(Names(list), wanted[d]) << d;
        list.Clear();
    }
    ASSERT_EQ(StopLibrary(), 0);
}

}  // namespace
