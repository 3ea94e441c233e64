// A skin held in memory, a visual that records what it is asked to draw, and
// the engine table for the sealed packs; shared by the skin engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <wx/dc.h>
#include <wx/mstream.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bindings/engine_table.h"
#include "foundation/property_bag.h"
#include "foundation/restriction_options.h"
#include "skin/coord.h"
#include "skin/skin.h"
#include "skin/visual.h"
#include "skin/window.h"

// Files by name, as a pack would list them.
class CMemorySkin : public CSkin {
public:
    void AddFile(const std::string& name, const std::string& content)
    {
        m_files[wxString::FromUTF8(name.c_str())] = content;
        AddFileName(wxString::FromUTF8(name.c_str()));
    }
    std::unique_ptr<wxInputStream> OpenFile(const wxString& name) override
    {
        auto found = m_files.find(MapFileName(name));
        if (found == m_files.end())
            return nullptr;
        return std::make_unique<wxMemoryInputStream>(found->second.data(), found->second.size());
    }
    // Parses `xml` as the skin's description.
    bool LoadText(const std::string& xml)
    {
        wxMemoryInputStream stream(xml.data(), xml.size());
        return CSkin::Load(stream);
    }

private:
    std::map<wxString, std::string> m_files;
};

// One call of a recording visual.
struct DrawCall {
    std::string visual;
    uint64_t flags;
    wxRect rect;
};

// Fills the rectangle with its colour and records the call.
class CRecordingVisual : public CVisual {
public:
    CRecordingVisual(const std::string& name, wxColour colour = *wxBLACK, wxSize size = wxSize())
        : CVisual(CSkin::GetCurrent(), nullptr), m_colour(colour), m_size(size)
    {
        m_name = wxString::FromUTF8(name.c_str());
    }
    // Builds one and registers it in the current skin.
    static CRecordingVisual* Add(const std::string& name, wxColour colour = *wxBLACK, wxSize size = wxSize())
    {
        auto* visual = new CRecordingVisual(name, colour, size);
        if (!CSkin::AddVisual(visual)) {
            delete visual;
            return nullptr;
        }
        return visual;
    }
    wxRect GetSize() const override { return wxRect(m_size); }
    void Draw(wxDC& dc, const wxRect& rect, const wxString& /*text*/, uint64_t flags) override
    {
        Calls().push_back({std::string(m_name.utf8_str()), flags, rect});
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(m_colour));
        dc.DrawRectangle(rect);
    }
    static std::vector<DrawCall>& Calls()
    {
        static std::vector<DrawCall> calls;
        return calls;
    }

private:
    wxColour m_colour;
    wxSize m_size;
};

// A fresh current skin per test, unscaled coordinates, the engine table filled.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        SetCoordinateScale(kUnscaled, kUnscaled);
        CRecordingVisual::Calls().clear();
        skin = std::make_unique<CMemorySkin>();
    }
    void TearDown() override
    {
        skin.reset();
        SetCoordinateScale(kUnscaled, kUnscaled);
    }
    // Loads a description made of `body` inside the root "Skin".
    bool LoadSkin(const std::string& body) { return skin->LoadText("<Skin>" + body + "</Skin>"); }

    std::unique_ptr<CMemorySkin> skin;
};

// An element read from the attributes of `xml` (one element tag), not linked anywhere.
inline std::unique_ptr<CWindow> ElementFrom(const std::string& xml)
{
    wxStringInputStream stream(wxString::FromUTF8(xml.c_str()));
    wxXmlDocument document(stream);
    CPropertyProp bag(document.GetRoot());
    return std::make_unique<CWindow>(CSkin::GetCurrent(), &bag);
}

// The restrictions setting applied as the options dialog applies it: the
// named commands are switched off through the skin's restriction hook.
inline void ApplyRestrictions(const wxString& restrictions)
{
    wxXmlNode section(wxXML_ELEMENT_NODE, "restrictions");
    CPropertyNode write(&section);
    write.Write("restrictions", restrictions);
    CRestrictionOptions options;
    options.Exchange(write, false);
    options.Apply(true);
}
