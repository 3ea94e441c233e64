// The section "chat".
#include "foundation/chat_options.h"

#include "foundation/property_exchange.h"

void CChatOptions::Exchange(CPropertyBag& bag, bool save)
{
    ExchangeBool(playSound, bag, "play_sound", save, true);
    ExchangeBool(blinkWindow, bag, "blink_window", save, true);
}
