// Dialog-data exchange with skin elements.
#include "foundation/property_exchange.h"
#include "skin/select_ref.h"
#include "skin/slider_ref.h"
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

void ExchangeSlider(long& member, CSliderRef& slider, bool put)
{
    if (put)
        slider.SetValue(member);
    else
        member = static_cast<long>(slider.GetValue(0));
}

void ExchangeListIndex(long& member, CSelectRef& list, bool put)
{
    if (put)
        list.Select(member, false);
    else
        member = static_cast<long>(list.GetSelection(false));
}

void ExchangeListText(wxString& member, CSelectRef& list, bool put)
{
    if (put)
        list.SelectText(member, false);
    else
        member = list.GetSelectedText();
}
