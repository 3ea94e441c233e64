// The default skin pack as built: sealed with the build's key and made the
// same way every time, carrying every name the program looks up (the table
// in tests/data and the literal names in the GUI's sources), an English
// language file that uses only tags the program sets, and sounds and pictures
// that decode.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "default_skin_fixture.h"
#include "foundation/tag_map.h"
#include "foundation/wav_sound.h"
#include "foundation/sound_object.h"
#include "required_programs.h"
#include "run_shell.h"
#include "skin/check.h"
#include "skin/color.h"
#include "skin/label.h"
#include "skin/simple.h"
#include "skin/state.h"
#include "skin/window.h"
#include "test_ports.h"

namespace {

namespace fs = std::filesystem;

wxString Wide(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// The archive inside a sealed pack, opened with the engine's envelope entry as the loader opens it.
std::string OpenSeal(const std::string& sealed, const std::string& key)
{
    std::string plain(sealed.size(), '\0');
    uint32_t length = 0;
    if (EngineApi().OpenEnvelope(sealed.data(), plain.data(), static_cast<uint32_t>(sealed.size()), key.data(),
                                 static_cast<uint32_t>(key.size()), nullptr, &length) != 0)
        return std::string();
    plain.resize(length);
    return plain;
}

// Every description's tree, to find an element in whichever window holds it.
bool AnyDescriptionHas(const wxString& element)
{
    for (const std::string& name : DescriptionNames())
        if (CWindow* window = CSkin::FindWindow(Wide(name)); window && window->FindChild(element))
            return true;
    return false;
}

TEST_F(DefaultSkinTest, SealedPackOpensWithTheBuildKeyAndCarriesNoSettingsFiles)
{
    LoadPack();
    std::string head = ReadFile(KQ_DEFAULT_SKIN_PACK).substr(0, 2);
    EXPECT_NE(head, "PK") << "the pack beside the program is not sealed";
    EXPECT_FALSE(prompted);
    // A Config.xml in the pack would make the user's settings transient for the run.
    EXPECT_TRUE(CSkin::MapFileName("Config.xml").empty());
    EXPECT_TRUE(CSkin::MapFileName("Provision.xml").empty());
    for (const char* file : {"Skin.xml", "Branding.xml", "LicenseAgreement.htm"})
        EXPECT_FALSE(CSkin::MapFileName(file).empty()) << file;
    EXPECT_TRUE(CSkin::FindWindow("Dialog.Phone"));
}

TEST_F(DefaultSkinTest, APackSealedForAnotherKeyDoesNotOpen)
{
    REQUIRE_PROGRAMS("openssl");
    REQUIRE_GUI_TOOLKIT();
    TempDir dir;
    std::string other = dir.File("other.pem");
    ASSERT_EQ(std::system(("openssl genrsa -traditional -out " + other + " 1024 2>/dev/null").c_str()), 0);
    EngineApi().version = CM_API_VERSION;
    ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
    CLoaderPack::SetPackKey(ReadFile(other));
    CLoaderPack::SetPrompt([this](const wxString&, const wxString&) { return prompted = true; });
    pack = std::make_unique<CLoaderPack>();
    EXPECT_FALSE(pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml"));
    EXPECT_FALSE(prompted);
}

// The pack made again from the sources, with the same tools, must be the
// archive the build sealed, byte for byte: no time, order or tool output may
// leak into it.
TEST_F(DefaultSkinTest, TwoBuildsGiveTheSameArchive)
{
    REQUIRE_PROGRAMS("rsvg-convert");
    EngineApi().version = CM_API_VERSION;
    ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
    std::string built = OpenSeal(ReadFile(KQ_DEFAULT_SKIN_PACK), ReadFile(KQ_SKIN_PACK_KEY_FILE));
    ASSERT_GT(built.size(), 1000u) << "the build's pack does not open with the build's key";
    ASSERT_EQ(built.substr(0, 2), "PK");

    TempDir dir;
    fs::path stage = dir.File("stage");
    fs::create_directories(stage);
    for (const auto& entry : fs::directory_iterator(fs::path(KQ_SKIN_SOURCE_DIR) / "default"))
        fs::copy_file(entry.path(), stage / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(fs::path(KQ_SKIN_SOURCE_DIR) / "art")) {
        std::string png = entry.path().filename().string();
        png = png.substr(0, png.size() - 4) + ".png";
        ASSERT_EQ(std::system((std::string(KQ_RSVG_CONVERT) + " --format=png --output=" + (stage / png).string() + " " +
                               entry.path().string())
                                  .c_str()),
                  0)
            << png;
    }
    ASSERT_EQ(std::system((std::string(KQ_SOUNDS_TOOL) + " " + stage.string()).c_str()), 0);
    std::string again = dir.File("again.zip");
    ASSERT_EQ(std::system((std::string(KQ_SEAL_TOOL) + " --plain " + stage.string() + " - " + again).c_str()), 0);
    std::string remade = ReadFile(again);
    EXPECT_EQ(remade.size(), built.size());
    EXPECT_TRUE(remade == built) << "the archive differs from the build's";
}

// The table of tests/data/skin_pack/names.txt: every description, element,
// visual, file and language key the program looks up by name.
TEST_F(DefaultSkinTest, EveryNameTheProgramLooksUpIsInThePack)
{
    LoadPack();
    std::ifstream table(std::string(KQ_TEST_DATA_DIR) + "/skin_pack/names.txt");
    ASSERT_TRUE(table) << "no name table";
    std::string line;
    std::vector<std::string> missing;
    size_t rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, first, second;
        fields >> kind >> first >> second;
        ++rows;
        bool found = false;
        if (kind == "window")
            found = CSkin::FindWindow(Wide(first)) != nullptr;
        else if (kind == "child")
            found = CSkin::FindWindow(Wide(first)) && CSkin::FindWindow(Wide(first))->FindChild(Wide(second));
        else if (kind == "visual")
            found = CSkin::FindVisual(Wide(first)) != nullptr;
        else if (kind == "file")
            found = !CSkin::MapFileName(Wide(first)).empty();
        else if (kind == "text")
            found = !GetLiteral("texts", Wide(first), 0).empty();
        else if (kind == "dialog")
            found = !GetLiteral("dialogs", Wide(first), 0).empty();
        else
            ADD_FAILURE() << "unknown kind in the name table: " << line;
        if (!found)
            missing.push_back(line);
    }
    EXPECT_GT(rows, 1000u);
    for (const std::string& name : missing)
        ADD_FAILURE() << "missing from the default skin: " << name;
}

// Names written as literals in the GUI's sources, at the places that look a
// name up in the skin: each must be in the pack.
TEST_F(DefaultSkinTest, EveryLiteralNameInTheGuiSourcesIsInThePack)
{
    LoadPack();
    // The call, then its arguments up to the closing parenthesis (no nested calls with literals inside).
    const std::regex call(R"(\b(CreateWindow|FindChild|TElement<\w+>|CElementRef|SetNamedElement\w*|FindVisual|LoadImage|)"
                          R"(LoadSkinWav|GetText|GetDialogText|GetMessageText)\s*[({]([^;{}]*?)[)}])");
    const std::regex literal(R"re(^\s*(?:wxT\(|_T\(|wxString\()?"([^"%{}]+)"\)?\s*$)re");
    std::vector<std::string> missing;
    size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KQ_SOURCE_DIR) / "gui")) {
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h")
            continue;
        std::string source = ReadFile(entry.path().string());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
            std::string function = (*it)[1];
            std::vector<std::string> arguments;
            std::string all = (*it)[2], current;
            int depth = 0;
            for (char c : all) {
                if (c == '(')
                    ++depth;
                if (c == ')')
                    --depth;
                if (c == ',' && depth == 0) {
                    arguments.push_back(current);
                    current.clear();
                } else {
                    current += c;
                }
            }
            arguments.push_back(current);
            // Which argument names the skin thing; the XML helpers of the same name take (node, name).
            size_t at = 0;
            if (function.rfind("TElement", 0) == 0 || function == "CElementRef" ||
                function.rfind("SetNamedElement", 0) == 0)
                at = 1;
            else if (function == "FindChild" && arguments.size() != 1)
                continue;
            std::smatch name;
            if (at >= arguments.size() || !std::regex_match(arguments[at], name, literal))
                continue;
            wxString text = Wide(name[1]);
            bool found;
            if (function == "CreateWindow")
                found = CSkin::FindWindow(text) != nullptr;
            else if (function == "FindVisual")
                found = CSkin::FindVisual(text) != nullptr;
            else if (function == "LoadImage" || function == "LoadSkinWav")
                found = !CSkin::MapFileName(text).empty();
            else if (function == "GetText" || function == "GetMessageText")
                found = !GetLiteral("texts", text, 0).empty();
            else if (function == "GetDialogText")
                found = !GetDialogText(text).empty();
            else
                found = AnyDescriptionHas(text);
            ++checked;
            if (!found)
                missing.push_back(entry.path().filename().string() + ": " + function + " \"" + std::string(name[1]) + "\"");
        }
    }
    EXPECT_GT(checked, 0u) << "the scan found no literal names at all";
    for (const std::string& name : missing)
        ADD_FAILURE() << "not in the default skin: " << name;
}

// The tags the program sets: its own at start, the language's, and the ones
// set just before a message is looked up.
TEST_F(DefaultSkinTest, EnglishLoadsAndUsesOnlyTagsTheProgramSets)
{
    LoadPack();
    EXPECT_EQ(ExpandTags("{language}|{lang}"), "english|en");
    const std::set<std::string> known = {
        "{url}", "{wiki}", "{major}", "{minor}", "{build}", "{program}", "{version}", "{company}", "{contact}",
        "{support}", "{platform}", "{copyright}", "{language}", "{lang}", "{tag}", "{library}", "{account}", "{name}",
        "{phone}", "{phone_number}", "{provider_name}", "{error_text}", "{error_code}", "{incoming_url}",
        "{library_remote}", "{version_remote}", "{log_file}", "{stamp}", "{status}", "{count}", "{limit}",
        "{retry}", "{chat_time}", "{chat_message}", "{chat_cause}", "{chat_contact_name}"};
    std::string file = StreamContent(CSkin::OpenCurrentFile("language.strings.english.xml"));
    ASSERT_FALSE(file.empty());
    // The descriptions carry texts too (captions, link texts).
    for (const std::string& name : DescriptionNames())
        file += StreamContent(CSkin::OpenCurrentFile(Wide("Window." + name + ".xml")));
    const std::regex tag(R"(\{[^{}]*\})");
    std::set<std::string> unknown;
    for (auto it = std::sregex_iterator(file.begin(), file.end(), tag); it != std::sregex_iterator(); ++it) {
        std::string found = it->str();
        std::string lower = found;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!known.count(lower))
            unknown.insert(found);
    }
    for (const std::string& name : unknown)
        ADD_FAILURE() << "the skin uses the tag " << name << ", which the program never sets";
    // Every text reads back expanded, so no unknown brace is left in what the user sees.
    EXPECT_EQ(GetText("message_no_new_version"), "You use the newest version of Kavrin Quorvel.");
    EXPECT_GT(GetTipCount(), 3);
}

struct WavCase {
    const char* file;
    size_t samples;
};

TEST_F(DefaultSkinTest, SoundsAreEightKiloHertzMonoPcmWithTheirSampleCounts)
{
    LoadPack();
    for (const WavCase& wav : {WavCase{"NewMessage.wav", 2400}, WavCase{"AudioOut.wav", 16000}}) {
        SCOPED_TRACE(wav.file);
        std::unique_ptr<CSoundObject> sound = LoadSkinWav(wav.file);
        ASSERT_TRUE(sound);
        EXPECT_EQ(sound->GetSampleCount(), wav.samples);
        std::string bytes = StreamContent(CSkin::OpenCurrentFile(wav.file));
        ASSERT_EQ(bytes.size(), 44 + 2 * wav.samples);
        auto le = [&](size_t at, int count) {
            uint32_t value = 0;
            for (int i = count - 1; i >= 0; --i)
                value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
            return value;
        };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(le(4, 4), bytes.size() - 8);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le(16, 4), 16u);    // format chunk
        EXPECT_EQ(le(20, 2), 1u);     // PCM
        EXPECT_EQ(le(22, 2), 1u);     // mono
        EXPECT_EQ(le(24, 4), 8000u);  // rate
        EXPECT_EQ(le(28, 4), 16000u); // bytes a second
        EXPECT_EQ(le(32, 2), 2u);     // block
        EXPECT_EQ(le(34, 2), 16u);    // bits
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(le(40, 4), 2 * wav.samples);
        // Audible and not clipped.
        int peak = 0;
        for (size_t i = 0; i < wav.samples; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(le(44 + 2 * i, 2)))));
        EXPECT_GT(peak, 4000);
        EXPECT_LT(peak, 32000);
    }
}

struct PictureSize {
    const char* prefix;
    int width;
    int height;
};

TEST_F(DefaultSkinTest, EveryPictureDecodesAtItsSize)
{
    LoadPack();
    const PictureSize sizes[] = {{"Kavrin.Icon16.", 16, 16}, {"Icon.Tray.", 22, 22}, {"Icon.Status.", 16, 16},
                                 {"Emoticon.", 20, 20},      {"SignUp.Avatar.", 64, 64}, {"Contact.Default.Active.", 52, 52},
                                 {"History.", 16, 16},       {"OptionsTree.", 16, 16}};
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KQ_SKIN_SOURCE_DIR) / "art")) {
        std::string name = entry.path().filename().string();
        name = name.substr(0, name.size() - 4) + ".png";
        SCOPED_TRACE(name);
        wxImage image;
        ASSERT_TRUE(CSkin::LoadImage(Wide(name), image));
        ++pictures;
        for (const PictureSize& size : sizes)
            if (name.rfind(size.prefix, 0) == 0) {
                EXPECT_EQ(image.GetWidth(), size.width);
                EXPECT_EQ(image.GetHeight(), size.height);
            }
    }
    // Ten tray icons, eight presence icons and the 31 emoticons at least.
    EXPECT_GE(pictures, 49u);
}

// The visual a state-dependent visual draws for these flags.
CVisual* Resolve(CVisual* visual, uint64_t flags)
{
    for (int depth = 0; visual && depth < 4; ++depth) {
        if (auto* state = dynamic_cast<CState*>(visual))
            visual = state->Choose(flags);
        else if (auto* check = dynamic_cast<CCheck*>(visual))
            visual = check->Choose(flags);
        else
            return visual;
    }
    return visual;
}

// The solid colour a visual fills with; invalid for none (a picture, an empty fill, no visual).
wxColour FillOf(CVisual* visual)
{
    auto* color = dynamic_cast<CColor*>(visual);
    if (!color || !color->GetBrush().IsOk())
        return wxColour();
    return color->GetBrush().GetColour();
}

double Luminance(const wxColour& colour)
{
    auto channel = [](unsigned char value) {
        double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.Red()) + 0.7152 * channel(colour.Green()) + 0.0722 * channel(colour.Blue());
}

double Contrast(const wxColour& a, const wxColour& b)
{
    double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Elements in the order they are painted: a parent, then its children in order.
void PaintOrder(CWindow* element, std::vector<CWindow*>& order)
{
    order.push_back(element);
    for (CWindow* child = element->GetFirstChild(); child; child = child->GetNext())
        PaintOrder(child, order);
}

// Every text of the pack in every state its element can take is at least 12
// pixels high and stands out from the fill painted under it by 4.5 to 1.
TEST_F(DefaultSkinTest, TextsAreLargeEnoughAndContrastWithTheirFill)
{
    LoadPack();
    const uint64_t states[] = {0, kElementHover, kElementPressed, kElementChecked, kElementDisabled};
    size_t checked = 0;
    for (const std::string& name : DescriptionNames()) {
        CWindow* root = CSkin::FindWindow(Wide(name));
        ASSERT_TRUE(root) << name;
        std::vector<CWindow*> order;
        PaintOrder(root, order);
        for (size_t i = 0; i < order.size(); ++i) {
            auto* simple = dynamic_cast<CSimple*>(order[i]);
            // Menu entries and other one-pixel holders show their text elsewhere (a pop-up menu).
            wxRect own = order[i]->GetRect();
            if (!simple || !simple->GetStyle() || own.width <= 1 || own.height <= 1)
                continue;
            for (uint64_t flags : states) {
                auto* label = dynamic_cast<CLabel*>(Resolve(simple->GetStyle(), flags));
                if (!label)
                    continue;
                // The fill under the text: its own, else the last painted one that covers it; list rows lie on white.
                wxRect box = order[i]->GetAbsoluteRect();
                wxColour fill = FillOf(Resolve(order[i]->GetBrush(), flags));
                for (size_t j = i; !fill.IsOk() && j-- > 0;)
                    if (order[j]->GetAbsoluteRect().Contains(box))
                        fill = FillOf(Resolve(order[j]->GetBrush(), 0));
                if (!fill.IsOk())
                    fill = *wxWHITE;
                std::string where = name + " / " + std::string(order[i]->GetName().utf8_str()) + " in state " +
                                    std::to_string(flags);
                EXPECT_GE(label->GetFont().GetPixelSize().y, 12) << where;
                EXPECT_GE(Contrast(label->GetColour(), fill), 4.5)
                    << where << ": " << label->GetColour().GetAsString(wxC2S_HTML_SYNTAX) << " on "
                    << fill.GetAsString(wxC2S_HTML_SYNTAX);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 500u);
}

}  // namespace
