// Start-up and shut-down of the program.
#include "app/phone_base.h"

#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/msgdlg.h>

#include <csignal>

#include "app/kavrin_remote.h"
#include "app/phone.h"
#include "app/phone_win.h"
#include "app/skin_commands.h"
#include "app/startup_entry.h"
#include "dialogs/message_box.h"
#include "foundation/desktop.h"
#include "foundation/folders.h"
#include "foundation/localisation.h"
#include "skin/loader_pack.h"
#include "skin/skin.h"
#include "skin/window.h"
#include "web/account_service_jobs.h"
#include "web/web_deployment.h"
#include "web/xcap_jobs.h"

namespace {

bool g_handedOver = false;

// The drop-down menus: their entries are children of these elements, hidden
// so that they show only as the element's pop-up menu.
const struct {
    const char* window;
    const char* element;
} kDropDownMenus[] = {
    {"History.Normal", "Active.More"},     {"History.Active", "Active.More"},
    {"Contact.Normal", "Active.More"},     {"Contact.Active", "Active.More"},
    {"Active.Call.Normal", "Active.Menu"}, {"Dialog.Chat", "Active.Menu"},
    {"Dialog.Chat", "Menu.Kavrin.Status"}, {"Dialog.Video", "Button.Video.Menu"},
    {"Dialog.Phone", "Active.Menu"},       {"Dialog.Phone", "Manual.Menu"},
};

}  // namespace

bool StartHandedOver()
{
    return g_handedOver;
}

wxString BuildCommandLine(int argc, const wxArrayString& argv)
{
    wxString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

CLoaderPack* LoadSkinPack(const wxString& packName, const wxString& descriptionName)
{
    wxString path = FindDataFile(packName);
    if (!wxFileExists(path))
        return nullptr;
    auto loader = std::make_unique<CLoaderPack>();
    RegisterSkinCommands();
    if (!loader->LoadFile(path, descriptionName))
        return nullptr;
    return loader.release();
}

CPhoneBase::CPhoneBase() = default;

CPhoneBase::~CPhoneBase()
{
    // A start-up that failed after the channel was set up ends here without OnExit.
    CloseRemote();
}

void CPhoneBase::CloseRemote()
{
    if (!m_remote)
        return;
    // A listener that runs deletes its channel as it ends, which may be at
    // once: the object is not touched after Close.
    bool listening = m_remote->IsListening();
    m_remote->Close();
    if (!listening)
        delete m_remote;
    m_remote = nullptr;
}

bool CPhoneBase::OnInit()
{
    // A peer that closes its socket must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    m_remote = new CKavrinRemote;
    wxString commandLine = BuildCommandLine(argc, argv.GetArguments());
    if (!CheckSingleInstance(m_remote, kKavrinSocketName, commandLine, &g_handedOver))
        return false;

    // Applying the general settings keeps the desktop's start-at-login entry.
    InstallStartupEntryHandlers();
    // The services' locations first: the contact list names its entries by the service's domain.
    CWebDeployment::Load();
    RegisterAccountServiceJobs();
    RegisterXcapJobs();
    m_model = std::make_unique<CPhone>();
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);

    wxString packName = m_model->GetOptions().general.skin.Get();
    m_skin.reset(LoadSkinPack(packName.empty() ? wxString(kDefaultSkinPack) : packName, kSkinDescription));
    if (!m_skin) {
        wxMessageBox(kMissingSkinText, kMissingSkinCaption, wxOK | wxCENTRE);
        // Nothing is saved: the settings were never used.
        m_model->SetSaveOnExit(false);
        return false;
    }
    for (const auto& menu : kDropDownMenus)
        CSkin::HideChildren(menu.window, menu.element);

    CWindow* phoneSkin = CSkin::CreateWindow("Dialog.Phone");
    if (!phoneSkin) {
        m_model->SetSaveOnExit(false);
        return false;
    }

    if (!LoadLanguage(kStartLanguage)) {
        SkinMessageBox(GetLanguageError(), "Error", 0, nullptr);
        delete phoneSkin;
        CPhoneBase::OnExit();
        return false;
    }
    CSkin::LoadTexts();
    phoneSkin->LoadTexts();

    DetectDesktop();

    wxIcon icon;
    wxImage image;
    if (CSkin::LoadImage("Kavrin.Icon16.png", image))
        icon.CopyFromBitmap(wxBitmap(image));

    auto* window = new CPhoneWin(phoneSkin, m_model.get(), icon);
    SetTopWindow(window);
    window->ApplyCommandLine(commandLine);
    return true;
}

int CPhoneBase::OnExit()
{
    CloseRemote();
    m_model.reset();
    m_skin.reset();
    SetPhoneWin(nullptr);
    return 0;
}
