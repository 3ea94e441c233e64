// The default skin pack as the program loads it: the sealed Kavrin.kss of
// the build opened with the build's key, the English language and the
// drop-down menus hidden as start-up hides them; shared by the pack's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include "bindings/engine_table.h"
#include "foundation/localisation.h"
#include "gui_test_support.h"
#include "read_file.h"
#include "skin/coord.h"
#include "skin/loader_pack.h"
#include "skin/skin.h"

inline std::string StreamContent(std::unique_ptr<wxInputStream> stream)
{
    std::string bytes;
    char buffer[8192];
    while (stream && !stream->Eof()) {
        stream->Read(buffer, sizeof buffer);
        if (stream->LastRead() == 0)
            break;
        bytes.append(buffer, stream->LastRead());
    }
    return bytes;
}

// The drop-down elements whose children start-up hides (they show only as pop-up menus).
inline const std::vector<std::pair<const char*, const char*>>& DropDownMenus()
{
    static const std::vector<std::pair<const char*, const char*>> menus = {
        {"History.Normal", "Active.More"},     {"History.Active", "Active.More"},  {"Contact.Normal", "Active.More"},
        {"Contact.Active", "Active.More"},     {"Active.Call.Normal", "Active.Menu"}, {"Dialog.Chat", "Active.Menu"},
        {"Dialog.Chat", "Menu.Kavrin.Status"}, {"Dialog.Video", "Button.Video.Menu"}, {"Dialog.Phone", "Active.Menu"},
        {"Dialog.Phone", "Manual.Menu"}};
    return menus;
}

// The description names of the pack: one file "Window.<name>.xml" per window in the skin's sources.
inline std::vector<std::string> DescriptionNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KQ_SKIN_SOURCE_DIR) + "/default")) {
        std::string file = entry.path().filename().string();
        if (file.rfind("Window.", 0) == 0 && file.size() > 11 && file.substr(file.size() - 4) == ".xml")
            names.push_back(file.substr(7, file.size() - 11));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class DefaultSkinTest : public ::testing::Test {
protected:
    // Loads the pack at the coordinate scale (thousandths): coordinates are scaled as the skin is read.
    void LoadPack(long scale = kUnscaled)
    {
        // Text visuals take their fonts from the toolkit, which needs a display.
        REQUIRE_GUI_TOOLKIT();
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        // The handlers the program registers at start-up, before the skin.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF))
            wxImage::AddHandler(new wxGIFHandler);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
            wxImage::AddHandler(new wxJPEGHandler);
        SetCoordinateScale(scale, scale);
        std::string key = ReadFile(KQ_SKIN_PACK_KEY_FILE);
        ASSERT_FALSE(key.empty()) << "no pack key at " << KQ_SKIN_PACK_KEY_FILE;
        CLoaderPack::SetPackKey(key);
        CLoaderPack::SetPrompt([this](const wxString&, const wxString&) {
            prompted = true;
            return false;
        });
        pack = std::make_unique<CLoaderPack>();
        ASSERT_TRUE(pack->LoadFile(KQ_DEFAULT_SKIN_PACK, "Skin.xml")) << KQ_DEFAULT_SKIN_PACK;
        ASSERT_FALSE(prompted) << "the sealed pack was taken for a plain archive";
        for (const auto& [window, element] : DropDownMenus())
            CSkin::HideChildren(window, element);
        ASSERT_TRUE(LoadLanguage("english")) << GetLanguageError();
        CSkin::LoadTexts();
    }
    void TearDown() override
    {
        pack.reset();
        SetCoordinateScale(kUnscaled, kUnscaled);
        CLoaderPack::SetPrompt(nullptr);
    }

    std::unique_ptr<CLoaderPack> pack;
    bool prompted = false;
};
