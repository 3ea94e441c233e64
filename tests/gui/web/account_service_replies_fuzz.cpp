// Any bytes as the reply of every account-service job and of the provider list, taken through each
// job's completion step with owners that load what they are handed as the real windows do.
#include <cstdint>

#include "bindings/engine_table.h"
#include "foundation/accounts_info.h"
#include "foundation/contacts.h"
#include "foundation/invites.h"
#include "foundation/profile.h"
#include "foundation/service.h"
#include "web/download_account_thread.h"
#include "web/get_contact_list_thread.h"
#include "web/get_service_list_thread.h"
#include "web/invite_contact_thread.h"
#include "web/lost_password_thread.h"
#include "web/search_contact_thread.h"
#include "web/sign_up_thread.h"
#include "web/upload_profile_thread.h"

namespace {

struct Wizard : IInviteWizard {
    wxWindow* GetWindow() override { return nullptr; }
    void ShowPanel(const wxString&, bool) override {}
    void SetElementVisible(const wxString&, bool) override {}
    bool HasNextService() const override { return true; }
    void LoadContacts(CPropertyBag& contacts) override
    {
        invites.Clear();
        invites.Exchange(contacts, false);
    }
    void CheckAll(const wxString&) override
    {
        for (size_t i = 0; i < invites.GetCount(); ++i)
            invites.Item(i)->selected = true;
    }
    void ShowResult(CPropertyBag& contacts) override
    {
        LoadContacts(contacts);
        invites.CountSucceeded();
    }
    void FillServiceSections(CPropertyBag& reply) override
    {
        mails.ExchangeChild(reply, "mails", false);
        socialNetworks.ExchangeChild(reply, "social_networks", false);
        instantMessengers.ExchangeChild(reply, "instant_messangers", false);
    }
    CInvites invites;
    CServices mails;
    CServices socialNetworks;
    CServices instantMessengers;
};

struct SearchDialog : ISearchContactDialog {
    wxWindow* GetWindow() override { return nullptr; }
    CContacts& GetResults() override { return results; }
    void RefreshResults() override {}
    CContacts results;
};

struct AccountWizard : IAccountWizard {
    wxWindow* GetWindow() override { return nullptr; }
    void LoadProviders(CxmlDocument& document) override { templates.LoadDirectory(document); }
    void ShowPanel(const wxString&, bool) override {}
    CAccountsInfo templates;
};

// The reply as the HTTP client leaves it after a 200 with a body.
void Receive(CxmlDocument& document, const uint8_t* data, size_t size)
{
    delete document.DetachRoot();
    document.LoadBytes(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
    if (size == 0)
        return 0;
    const wxString url = "https://service.example/request.php";

    CSignUpThread signUp(nullptr, "alice", "pw", kRequestLogin);
    Receive(signUp.GetDocument(), data, size);
    signUp.SetStatus(200);
    signUp.SortReply();

    Wizard wizard;
    CService service;
    CGetServiceListThread serviceList(wizard, url, "alice", "pw");
    Receive(serviceList.GetDocument(), data, size);
    serviceList.SetStatus(200);
    serviceList.OnReply(wizard);

    CGetContactListThread contactList(wizard, service, url, "alice", "pw");
    Receive(contactList.GetDocument(), data, size);
    contactList.SetStatus(200);
    contactList.OnReply(wizard);

    // Whatever the contact list brought is invited.
    CInviteContactThread invite(wizard, service, wizard.invites, true, url, "alice", "pw");
    Receive(invite.GetDocument(), data, size);
    invite.SetStatus(200);
    invite.OnReply(wizard);

    SearchDialog search;
    CSearchContactThread find(search, "bob");
    Receive(find.GetDocument(), data, size);
    find.SetStatus(200);
    find.OnReply(search);

    CLostPasswordThread lost(nullptr, "bob@x.example");
    Receive(lost.GetReply(), data, size);
    lost.SetStatus(200);
    lost.OnReply(nullptr);

    CProfile profile;
    CUploadProfileThread upload(profile, url, "alice", "pw");
    Receive(upload.GetDocument(), data, size);
    upload.SetStatus(200);
    upload.OnReply(nullptr);

    AccountWizard accountWizard;
    CDownloadAccountThread providers(accountWizard, "https://www.example/Accounts.xml");
    Receive(providers.GetReply(), data, size);
    providers.SetStatus(200);
    providers.OnReply(accountWizard);
    return 0;
}
