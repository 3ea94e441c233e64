// Recording stand-ins for the main window and the message boxes the web services report to,
// and a language file with the texts they look up.
#pragma once

#include <wx/frame.h>
#include <wx/mstream.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/localisation.h"
#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "skin/host_trees.h"
#include "skin/window.h"
#include "web/web_main_window.h"
#include "web/web_message_boxes.h"

// Every box shown, with the tags it would show, as "key code=… text=…" lines.
class RecordingBoxes : public IWebMessageBoxes {
public:
    RecordingBoxes() { SetWebMessageBoxes(this); }
    ~RecordingBoxes() override { SetWebMessageBoxes(nullptr); }

    void ShowErrorBox(wxWindow*, const wxString& textKey) override
    {
        shown.push_back("error " + ToUtf8(textKey) + " code=" + ToUtf8(GetTagMap().Get("{error_code}")) +
                        " text=" + ToUtf8(GetTagMap().Get("{error_text}")));
    }
    int MessageBoxByKeys(wxWindow*, const wxString& textKey, const wxString& captionKey, int style) override
    {
        shown.push_back("box " + ToUtf8(textKey) + " caption=" + ToUtf8(captionKey) +
                        " style=" + std::to_string(style));
        return kButtonOk;
    }
    int MessageBoxTitled(wxWindow* parent, const wxString& textKey, int style) override
    {
        shown.push_back("titled " + ToUtf8(textKey) + " caption=" + (parent ? ToUtf8(parent->GetLabel()) : "") +
                        " style=" + std::to_string(style));
        return kButtonOk;
    }

    std::vector<std::string> shown;
};

// The main window: a hidden frame for the jobs' weak reference, commands and
// notices recorded, the identification dialog answered from a script.
class RecordingMainWindow : public IWebMainWindow {
public:
    explicit RecordingMainWindow(bool withFrame = false)
    {
        if (withFrame)
            m_frame = new wxFrame(nullptr, wxID_ANY, "main");
        SetWebMainWindow(this);
    }
    ~RecordingMainWindow() override
    {
        SetWebMainWindow(nullptr);
        if (m_frame) {
            UnregisterHostTree(m_frame);
            m_frame->Destroy();
        }
    }

    wxWindow* GetWindow() override { return m_frame; }
    void PostCommandInt(int id, long value) override { commands.push_back({id, value}); }
    void OnNewVersion(const wxString& url, const wxString& version, const wxString& library) override
    {
        newVersions.push_back(ToUtf8(url) + " " + ToUtf8(version) + " " + ToUtf8(library));
    }
    bool AskProvisionIdent() override
    {
        ++asked;
        if (answers.empty())
            return false;
        std::function<bool()> answer = answers.front();
        answers.pop_front();
        return answer();
    }
    // The window is gone at once (not at the next idle time); jobs still running must not touch it.
    void DestroyFrame()
    {
        UnregisterHostTree(m_frame);
        delete m_frame;
        m_frame = nullptr;
    }
    // The frame shows a skin (an empty element tree), as the main window does while it is open.
    void GiveSkin()
    {
        m_root = std::make_unique<CWindow>(nullptr, nullptr);
        RegisterHostTree(m_frame, m_root.get());
    }
    // The main window is closing: its skin goes first.
    void TakeSkin() { UnregisterHostTree(m_frame); }

    std::vector<std::pair<int, long>> commands;
    std::vector<std::string> newVersions;
    std::deque<std::function<bool()>> answers;
    int asked = 0;

private:
    wxFrame* m_frame = nullptr;
    std::unique_ptr<CWindow> m_root;
};

// The texts of the keys the web services use, as a language file of the skin.
inline void LoadWebLanguage()
{
    static const char* kLanguage = R"(<?xml version="1.0" encoding="UTF-8"?>
<literals used_language="english" used_lang="en">
  <Texts>
    <error_provision_failed>Provisioning failed ({error_code}): {error_text}</error_provision_failed>
    <error_provision_authorization>wrong user name or password</error_provision_authorization>
    <error_provision_forbidden>access forbidden</error_provision_forbidden>
    <error_provision_missing_data>no settings for you</error_provision_missing_data>
    <error_provision_unknown>unknown error</error_provision_unknown>
    <error_version_server>The update server answered nonsense.</error_version_server>
    <message_no_new_version>You have the newest version.</message_no_new_version>
    <error_network>The network failed.</error_network>
    <error_already_exist>That account exists already.</error_already_exist>
    <error_authorization_failed>Wrong name or password.</error_authorization_failed>
  </Texts>
</literals>)";
    SetSkinFileOpener([](const wxString& name) -> std::unique_ptr<wxInputStream> {
        if (name != "language.strings.english.xml")
            return nullptr;
        return std::make_unique<wxMemoryInputStream>(kLanguage, std::strlen(kLanguage));
    });
    LoadLanguage("english");
}
