// The section "general".
#include "foundation/general_options.h"

#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

namespace {

std::function<void()> g_createStartupEntry;
std::function<void()> g_removeStartupEntry;

}  // namespace

const char* const CGeneralOptions::kPresenceStatusNames[] = {"invisible", "-", "away", "busy", "phone",
                                                             "lunch",     "beback", ""};

void CGeneralOptions::SetStartupEntryHandlers(std::function<void()> create, std::function<void()> remove)
{
    g_createStartupEntry = std::move(create);
    g_removeStartupEntry = std::move(remove);
}

void CGeneralOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeString(skin, bag, "skin", save, "Kavrin.kss");
    ExchangeLong(scale, bag, "scale", save, 1000);
    ExchangeLong(autoAway, bag, "auto_away", save, 180);
    ExchangeBool(showTipOfDay, bag, "show_tip_of_day", save, true);
    ExchangeBool(alwaysOnTop, bag, "always_on_top", save, false);
    ExchangeBool(automaticPopupOnIncomingCall, bag, "automatic_popup_on_incoming_call", save, true);
    ExchangeBool(popupMenuOnIncomingCall, bag, "popup_menu_on_incoming_call", save, true);
    ExchangeBool(checkForUpdates, bag, "check_for_updates", save, true);
    ExchangeBool(addToFirewall, bag, "add_to_firewall", save, true);
    ExchangeBool(startWithOs, bag, "start_with_os", save, true);
    ExchangeBool(startMinimized, bag, "start_minimized", save, false);
    if (!save)
        dialStripChars = kDialStripChars;
    ExchangeString(openUrl, bag, "open_url", save, "");
    ExchangeString(language, bag, "language", save, "english");
    ExchangeLong(onTransferRequestStyle, bag, "on_transfer_request_style", save, 0);
    ExchangeDate(dontWarnNewVersionDate, bag, "dont_warn_new_version_date", save, wxDefaultDateTime);
    windowMain.ExchangeChild(bag, "window_main", save);
    CPersistent::Exchange(bag, save);
}

void CGeneralOptions::Apply(bool force)
{
    if (!IsChanged() && !force)
        return;
    if (startWithOs.Get()) {
        if (g_createStartupEntry)
            g_createStartupEntry();
    } else if (g_removeStartupEntry) {
        g_removeStartupEntry();
    }
    Log("General options applied.", kLogDetail);
    SetChanged(false);
}
