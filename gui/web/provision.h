// Provisioning: the content of Provision.xml, the fetch of a settings document and its significant sections.
#pragma once

#include <wx/xml/xml.h>

#include <cstdint>

#include "foundation/persistent.h"
#include "web/provision_preference.h"
#include "web/provision_urls.h"

class COptions;
class IWebMainWindow;

// GUI thread: read by the phone model at start-up, used once by the main
// window's initialisation, before the settings reach the engine.
class CProvision : public CPersistent {
public:
    static constexpr const char* kFileName = "Provision.xml";
    static constexpr const char* kRootName = "provision";
    // The root a provisioning document must have: a settings file's.
    static constexpr const char* kDocumentRoot = "options";

    void Exchange(CPropertyBag& bag, bool save) override;

    // Tries the base URLs in order; true once one answered with a settings
    // document (applied to `options`), or when there is no base URL at all.
    // Every failure with a status is shown in an error box.
    bool Fetch(COptions& options);
    // Loads the sections named in `sections` from `root` into `options`, each
    // then kept out of Config.xml for this run. Always true.
    bool Apply(COptions& options, wxXmlNode* root, const wxString& sections);

    CProvisionURLs baseUrls;
    CProvisionPreference preference;
    // Settings sections to take from the server, separated by "," tab, LF or CR.
    wxString significantSections;

private:
    // The error box of a fetch that ended with `status`.
    void ReportFailure(int64_t status);
};

// The start-up loop of the main window's initialisation: asks for the login
// when needed and fetches until provisioning succeeds. False when the user
// cancelled the identification, after the exit command was posted to the main
// window; the initialisation then stops. Nothing happens, and true is returned,
// unless the preferences ask for user input.
bool RunStartupProvisioning(CProvision& provision, COptions& options, IWebMainWindow* mainWindow);
