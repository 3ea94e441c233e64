// Dialog-data exchange with skin elements.
#include "foundation/property_exchange.h"
#include "skin/window.h"

void ExchangeSkinCheck(bool& member, CWindow* element, bool put)
{
    if (!element)
        return;
    if (put)
        element->Check(member);
    else
        member = element->IsChecked();
}

void ExchangeSkinRadio(long& member, CWindow* element, bool put, long id)
{
    if (!element)
        return;
    if (put)
        element->Check(member == id);
    else if (element->IsChecked())
        member = id;
}

void ExchangeSkinText(wxString& member, CWindow* element, bool put)
{
    if (!element)
        return;
    if (put)
        element->SetText(member);
    else
        member = element->GetText();
}
