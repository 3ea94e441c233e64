// Recording stand-ins for the windows and the phone model the account-service jobs report to:
// skinned frames that keep the commands posted to them, invite, search and account-wizard
// dialogs that note every call, and a phone model that saves the settings it is given.
#pragma once

#include <wx/frame.h>
#include <wx/xml/xml.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/accounts_info.h"
#include "foundation/contacts.h"
#include "foundation/invites.h"
#include "foundation/options.h"
#include "foundation/utf8.h"
#include "skin/host_trees.h"
#include "skin/window.h"
#include "web/account_wizard.h"
#include "web/invite_wizard.h"
#include "web/search_contact_dialog.h"
#include "web/web_phone_model.h"

// A hidden frame that shows a skin (an empty element tree) and keeps every
// button command queued on it, taking over the elements they carry.
class RecordingOwner : public wxFrame {
public:
    struct Command {
        int id = 0;
        long integer = 0;
        std::string text;
        std::unique_ptr<wxXmlNode> element;
    };

    RecordingOwner() : wxFrame(nullptr, wxID_ANY, "owner"), m_root(std::make_unique<CWindow>(nullptr, nullptr))
    {
        RegisterHostTree(this, m_root.get());
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            commands.push_back({event.GetId(), event.GetExtraLong(), ToUtf8(event.GetString()),
                                std::unique_ptr<wxXmlNode>(static_cast<wxXmlNode*>(event.GetClientData()))});
        });
    }
    ~RecordingOwner() override { UnregisterHostTree(this); }

    // The window is closing: its skin goes first.
    void TakeSkin() { UnregisterHostTree(this); }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const Command& command : commands)
            ids.push_back(command.id);
        return ids;
    }

    std::vector<Command> commands;

private:
    std::unique_ptr<CWindow> m_root;
};

// The invite wizard (and, with its next-service flag, the invite-contacts
// dialog): every call as one line; the invitation list loaded as the dialog would.
class RecordingInviteWizard : public RecordingOwner, public IInviteWizard {
public:
    wxWindow* GetWindow() override { return this; }
    void ShowPanel(const wxString& panel, bool force) override
    {
        calls.push_back("panel " + ToUtf8(panel) + (force ? " forced" : ""));
    }
    void SetElementVisible(const wxString& element, bool visible) override
    {
        calls.push_back((visible ? "show " : "hide ") + ToUtf8(element));
    }
    bool HasNextService() const override { return nextService; }
    void LoadContacts(CPropertyBag& contacts) override
    {
        invites.Clear();
        invites.Exchange(contacts, false);
        calls.push_back("load " + std::to_string(invites.GetCount()));
    }
    void CheckAll(const wxString& filter) override { calls.push_back("check all '" + ToUtf8(filter) + "'"); }
    void ShowResult(CPropertyBag& contacts) override
    {
        invites.Clear();
        invites.Exchange(contacts, false);
        calls.push_back("result " + std::to_string(invites.CountSucceeded()) + " of " +
                        std::to_string(invites.GetCount()));
    }
    void FillServiceSections(CPropertyBag& reply) override
    {
        std::string line = "fill";
        for (const char* list : {"mails", "social_networks", "instant_messangers"}) {
            size_t count = 0;
            wxXmlNode* element = CPropertyBag::FindChild(reply.GetElement(), list);
            for (wxXmlNode* child = element ? element->GetChildren() : nullptr; child; child = child->GetNext())
                count += child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "service";
            line += " " + std::string(list) + "=" + std::to_string(count);
        }
        calls.push_back(line);
    }

    bool nextService = false;
    CInvites invites;
    std::vector<std::string> calls;
};

// The contact-search dialog: its result list and each redraw with what it would show.
class RecordingSearchDialog : public RecordingOwner, public ISearchContactDialog {
public:
    wxWindow* GetWindow() override { return this; }
    CContacts& GetResults() override { return results; }
    void RefreshResults() override
    {
        std::string line = "refresh " + std::to_string(results.GetCount());
        if (results.GetCount() == 0)
            line += " error_no_contact_found";
        calls.push_back(line);
    }

    CContacts results;
    std::vector<std::string> calls;
};

// The account wizard: its template list, loaded as the wizard loads it, and the panels shown.
class RecordingAccountWizard : public RecordingOwner, public IAccountWizard {
public:
    wxWindow* GetWindow() override { return this; }
    void LoadProviders(CxmlDocument& document) override { templates.LoadDirectory(document); }
    void ShowPanel(const wxString& panel, bool force) override
    {
        calls.push_back("panel " + ToUtf8(panel) + (force ? " forced" : "") + " with " +
                        std::to_string(templates.GetCount()));
    }

    CAccountsInfo templates;
    std::vector<std::string> calls;
};

// The phone model: saves the settings it holds as Config.xml into the per-user
// folder and notes what is done to the service account.
class RecordingPhoneModel : public IWebPhoneModel {
public:
    RecordingPhoneModel() { SetWebPhoneModel(this); }
    ~RecordingPhoneModel() override { SetWebPhoneModel(nullptr); }

    void SaveConfig() override
    {
        options.SaveDataFile(COptions::kFileName, COptions::kRootName);
        calls.push_back("save");
    }
    void SetServiceAccountPassword(const wxString& password) override
    {
        calls.push_back("service account password " + ToUtf8(password));
    }
    void ApplyServiceAccount(bool force) override { calls.push_back(force ? "apply forced" : "apply"); }

    COptions options;
    std::vector<std::string> calls;
};
