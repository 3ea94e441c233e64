// Provisioning at start-up.
#include "web/provision.h"

#include <curl/curl.h>
#include <wx/tokenzr.h>

#include "foundation/debug_log.h"
#include "foundation/localisation.h"
#include "foundation/options.h"
#include "foundation/property_exchange.h"
#include "foundation/tag_map.h"
#include "foundation/text_utils.h"
#include "web/up_down.h"
#include "web/web_main_window.h"
#include "web/web_message_boxes.h"

namespace {

// Only these URLs may carry the password's digest or HTTP credentials.
bool IsHttpsUrl(const wxString& url)
{
    return url.Lower().StartsWith("https://");
}

}  // namespace

void CProvision::Exchange(CPropertyBag& bag, bool save)
{
    // Loading starts from an empty list, so no URL of an earlier load stays; saving must leave the
    // list alone.
    if (!save)
        baseUrls.Clear();
    baseUrls.ExchangeChild(bag, "base_urls", save);
    preference.ExchangeChild(bag, "options", save);
    ExchangeString(significantSections, bag, "significant_sections", save, "");
    CPersistent::Exchange(bag, save);
}

// Each URL gets one attempt, and the first settings document ends the loop. A refused or failed
// URL shows its error box and the next one is tried, so one call can show several boxes.
bool CProvision::Fetch(COptions& options)
{
    for (size_t i = 0; i < baseUrls.GetCount(); ++i) {
        wxString url = baseUrls.Item(i)->url;
        wxString user;
        wxString password;
        if (preference.useAuthentication.Get()) {
            // The HTTP login is the remembered one or the one in the preferences. Without
            // authentication both strings stay empty.
            if (options.provision.rememberUsernamePassword.Get()) {
                user = options.provision.username;
                password = options.provision.password;
            } else {
                user = preference.user;
                password = preference.password;
            }
        }
        // Tested before the placeholders are replaced, since "[pass]" is gone afterwards. A URL
        // with "[pass]" counts as secret even when HTTP authentication is off; "[user]" alone does
        // not.
        bool carriesSecret = url.Contains("[pass]") || !user.empty() || !password.empty();
        if (carriesSecret && !IsHttpsUrl(url)) {
            // The URL itself is not logged: once expanded it holds the digest.
            LogFormat(kLogAlways, "Provisioning: base URL %zu is not https; its credentials are not sent.", i + 1);
            ReportFailure(CURLE_UNSUPPORTED_PROTOCOL);
            continue;
        }
        // The placeholders are filled from the preferences, even when the HTTP login above came
        // from the remembered options.
        url.Replace("[user]", preference.user.Get());
        if (url.Contains("[pass]"))
            url.Replace("[pass]", DigestHex(preference.password.Get()));

        CxmlDocument document;
        CUpDown client;
        int64_t status = client.GetXml(url, document, user, password, kHttpAuthBasic);
        if (status == 200) {
            wxXmlNode* root = document.GetRoot();
            if (root && root->GetName() == kDocumentRoot) {
                Apply(options, root, significantSections);
                return true;
            }
            // An answer of 200 with no root or another root applies nothing and shows no box; the
            // next URL is tried.
            continue;
        }
        ReportFailure(status);
    }
    // With no URL the loop never ran and this is true, which lets start-up go on; otherwise every
    // URL has failed.
    return baseUrls.GetCount() == 0;
}

bool CProvision::Apply(COptions& options, wxXmlNode* root, const wxString& sections)
{
    struct Section {
        const char* name;
        CPersistent* object;
    };
    const Section table[] = {
        {"general", &options.general},       {"audio", &options.audio},
        {"codecs", &options.codecs},         {"profile", &options.profile},
        {"accounts", &options.accounts},     {"iax_options", &options.iax},
        {"sip_options", &options.sip},       {"rtp_options", &options.rtp},
        {"stun_options", &options.stun},     {"diagnostics", &options.diagnostics},
        {"network", &options.network},       {"fax", &options.fax},
    };
    // Empty items must be returned for the end test below to work: "audio,codecs,,network" loads
    // audio and codecs and stops. Spaces are not separators and stay part of the name.
    wxStringTokenizer items(sections, ",\t\n\r", wxTOKEN_RET_EMPTY_ALL);
    while (items.HasMoreTokens()) {
        wxString item = items.GetNextToken();
        // The first empty item ends the list.
        if (item.empty())
            break;
        // A listed section that the document lacks leaves the local settings as they are; this
        // comes before the accounts are cleared, so they survive too.
        wxXmlNode* element = CPropertyBag::FindChild(root, item);
        if (!element)
            continue;
        for (const Section& section : table) {
            if (item != section.name)
                continue;
            // The server's accounts replace the local ones, and the profile's chosen account is
            // emptied because it may name one just removed. Order matters: with "accounts,profile"
            // an account set by the profile section stays, with "profile,accounts" it is emptied
            // again.
            if (section.object == &options.accounts) {
                options.accounts.Clear();
                options.profile.account = wxString();
            }
            if (section.object == &options.fax) {
                // A server may set where faxes go, never a command this
                // computer runs on each of them: the user's own stays.
                wxString command = options.fax.customCommand;
                CPersistent::LoadSection(options.fax, element);
                options.fax.customCommand = command;
                break;
            }
            CPersistent::LoadSection(*section.object, element);
            break;
        }
    }
    return true;
}

void CProvision::ReportFailure(int64_t status)
{
    // The tags are set before the box opens. The status may also be a curl code: a refused URL
    // passes CURLE_UNSUPPORTED_PROTOCOL, which is 1 and so gets the unknown-error text, as 500
    // would.
    SetTagInt("{error_code}", static_cast<int>(status));
    const char* key = "error_provision_unknown";
    if (status == 401)
        key = "error_provision_authorization";
    else if (status == 403)
        key = "error_provision_forbidden";
    else if (status == 404)
        key = "error_provision_missing_data";
    SetTag("{error_text}", GetMessageText(key, false));
    ShowWebErrorBox(nullptr, "error_provision_failed");
}

bool RunStartupProvisioning(CProvision& provision, COptions& options, IWebMainWindow* mainWindow)
{
    if (!provision.preference.userInputAuthentication.Get())
        return true;
    // Only the first round may use the remembered login. After a failed fetch the user is always
    // asked, otherwise a wrong stored password would be sent again without end.
    bool retry = false;
    for (;;) {
        CProvisionOptions& login = options.provision;
        if (retry || login.username.Get().empty() || !login.loginAutomatically.Get()) {
            // Without a main window nobody can be asked, so this gives up like a cancelled dialog,
            // but posts no exit command.
            if (!mainWindow || !mainWindow->AskProvisionIdent()) {
                if (mainWindow)
                    mainWindow->PostCommandInt(kCommandExit, 0);
                return false;
            }
        } else {
            // Logging in automatically is confirming the dialog as it would
            // open: with the remembered login, which the URLs then carry.
            provision.preference.user = login.username.Get();
            provision.preference.password = login.password.Get();
        }
        if (provision.Fetch(options))
            return true;
        retry = true;
    }
}
