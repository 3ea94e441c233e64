// The application object's common part: start-up in order, the singletons of
// the skin engine, and shut-down in order.
#pragma once

#include <wx/app.h>
#include <wx/arrstr.h>

#include <memory>

#include "app/tray_icon.h"
#include "skin/drag_manager.h"
#include "skin/skin_manager.h"

class CKavrinRemote;
class CLoaderPack;
class CPhone;

// The skin pack the program opens unless the settings name another.
inline constexpr const char* kDefaultSkinPack = "Kavrin.kss";
// The description inside every pack.
inline constexpr const char* kSkinDescription = "Skin.xml";
// The one language that ships.
inline constexpr const char* kStartLanguage = "english";
// What the program says, in English and without the skin, when it has no skin.
inline constexpr const char* kMissingSkinText = "Missing skin file!\nProgram cannot start and will now exit";
inline constexpr const char* kMissingSkinCaption = "Kavrin Quorvel";

// GUI thread. Owns the skin loader and the model; the drag and skin managers
// are the process's singletons for the object's life (destroyed after the
// model and the skin, skin manager first). The remote channel belongs to its
// listener thread once that runs; the object only closes it.
class CPhoneBase : public wxApp {
public:
    CPhoneBase();
    ~CPhoneBase() override;

    bool OnInit() override;
    int OnExit() override;

private:
    void CloseRemote();

    std::unique_ptr<CLoaderPack> m_skin;
    std::unique_ptr<CPhone> m_model;
    CDragManager m_dragManager;
    CSkinManager m_skinManager;
    CKavrinRemote* m_remote = nullptr;
    // The process's tray icons; whatever the main window left goes with it.
    CTrayList m_trays;
};

// Whether start-up ended because another instance took the command line (a
// normal end, unlike the other start-up failures). Read after the toolkit's entry returns.
bool StartHandedOver();

// The program's arguments after its name, joined with single blanks, unquoted.
wxString BuildCommandLine(int argc, const wxArrayString& argv);
// The pack found by the data-file search, loaded with the command table; null
// when there is no such file or it does not load.
CLoaderPack* LoadSkinPack(const wxString& packName, const wxString& descriptionName);
