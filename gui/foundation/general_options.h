// The section "general": skin, language, scale, start-up and incoming-call behaviour.
#pragma once

#include <wx/datetime.h>

#include <functional>

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"
#include "foundation/window_pos.h"

// GUI thread.
class CGeneralOptions : public CPersistent {
public:
    // Characters taken out of dialled numbers; restored at every load.
    static constexpr const char* kDialStripChars = " .-+()[]{}";

    void Exchange(CPropertyBag& bag, bool save) override;
    // Keeps or removes the start-at-login entry; logs "General options applied.".
    void Apply(bool force);

    // The desktop's start-at-login entry (made by the application shell).
    static void SetStartupEntryHandlers(std::function<void()> create, std::function<void()> remove);

    TSetting<wxString> skin;
    TSetting<long> scale{0};
    TSetting<long> autoAway{0};
    TSetting<bool> showTipOfDay{false};
    TSetting<bool> alwaysOnTop{false};
    TSetting<bool> automaticPopupOnIncomingCall{false};
    TSetting<bool> popupMenuOnIncomingCall{false};
    TSetting<bool> checkForUpdates{false};
    TSetting<bool> addToFirewall{false};
    TSetting<bool> startWithOs{false};
    TSetting<bool> startMinimized{false};
    TSetting<wxString> openUrl;
    TSetting<wxString> language;
    TSetting<long> onTransferRequestStyle{0};
    wxDateTime dontWarnNewVersionDate{wxDateTime::Now()};
    CWindowPos windowMain;

    // Not stored.
    wxString dialStripChars{kDialStripChars};
    bool suppressErrorBoxes = false;
    bool browserSwitch = false;
    wxString browserCommand;

    // The presence names of the call-events page, ended by an empty entry.
    static const char* const kPresenceStatusNames[];
};
