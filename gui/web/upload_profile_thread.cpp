// The profile upload.
#include "web/upload_profile_thread.h"

#include <string>

#include "foundation/atomic_file.h"
#include "foundation/profile.h"
#include "foundation/property_bag.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "web/web_main_window.h"
#include "web/web_message_boxes.h"
#include "web/web_phone_model.h"

namespace {

// The three service lists of a person, as the profile writes them.
constexpr const char* kServiceLists[] = {"mails", "social_networks", "instant_messangers"};

// Takes every "service_secret" out of the services of the written profile.
void RemoveServiceSecrets(wxXmlNode* profile)
{
    // A list the profile lacks gives a null `services`, and the inner loop is then skipped.
    for (const char* list : kServiceLists) {
        wxXmlNode* services = CPropertyBag::FindChild(profile, list);
        for (wxXmlNode* service = services ? services->GetChildren() : nullptr; service;
             service = service->GetNext()) {
            wxXmlNode* key = service->GetChildren();
            while (key) {
                // The next sibling is read first because `key` may be deleted below.
                wxXmlNode* next = key->GetNext();
                if (key->GetType() == wxXML_ELEMENT_NODE && key->GetName() == "service_secret") {
                    // RemoveChild only unlinks the node; ownership passes to this code, so it must
                    // be deleted as well.
                    service->RemoveChild(key);
                    delete key;
                }
                key = next;
            }
        }
    }
}

}  // namespace

// Builds the complete request from the profile. m_password is the new password if one was entered,
// otherwise the current one: with "a" stored and nothing new it stays "a", with "b" entered it
// becomes "b". The profile is held by reference and must outlive this object.
CUploadProfileThread::CUploadProfileThread(CProfile& profile, const wxString& url, const wxString& login,
                                           const wxString& password)
    : CRequestThread(url, login, password, kRequestProfile),
      m_profile(profile),
      m_password(profile.newPassword.Get().empty() ? profile.password.Get() : profile.newPassword.Get()),
      m_window(GetWebMainWindowOrNone())
{
    CPropertyNode root(GetRequestRoot());
    profile.ExchangeChild(root, "profile", true);
    wxXmlNode* written = CPropertyBag::FindChild(GetRequestRoot(), "profile");
    if (!written)
        return;
    // Works on the request's tree only, so the profile object keeps its secrets.
    RemoveServiceSecrets(written);
    // The picture goes as it is stored, neither converted nor scaled.
    const wxString& avatar = profile.avatar.Get();
    std::string picture;
    // An unreadable picture is no error: "avatar_data" is just left out. Base64 lets the binary
    // data stand as XML text.
    if (!avatar.empty() && ReadWholeFile(ToUtf8(avatar), picture))
        CPropertyNode(written).Write("avatar_data", Base64Encode(picture.data(), picture.size()));
}

bool CUploadProfileThread::OnComplete()
{
    // If the main window is gone the reply is not handled at all, so the password is not taken
    // over either.
    if (wxWindow* window = m_window.Get())
        OnReply(window);
    return false;
}

void CUploadProfileThread::OnReply(wxWindow* mainWindow)
{
    // Comes before the early returns so that it is done for every outcome.
    SetFailureTags(GetStatus());
    // A failed exchange was logged by the HTTP client; the user is not disturbed.
    if (GetStatus() != 200)
        return;
    if (ReadReplyStatus(GetDocument()) != kReplySuccess) {
        ShowWebErrorBox(mainWindow, "error_upload_profile");
        return;
    }
    // The password is taken over only once the server has confirmed success; after a refusal the
    // local profile keeps the old one.
    m_profile.password = m_password;
    IWebPhoneModel* model = GetWebPhoneModel();
    if (!model)
        return;
    // Must follow the assignment above, so that the profile already holds the confirmed password
    // when the configuration is saved. The service account then gets the same password before it
    // is applied.
    model->SaveConfig();
    model->SetServiceAccountPassword(m_password);
    model->ApplyServiceAccount(true);
}
