// The ordered list of codecs offered in calls.
#include "foundation/codecs.h"

#include <algorithm>
#include <vector>

#include "bindings/control_interfaces.h"
#include "bindings/engine_table.h"
#include "foundation/debug_log.h"

void CCodecs::Exchange(CPropertyBag& bag, bool save)
{
    if (!save)
        Clear();
    ExchangeItems(bag, "codec", save);
    if (save)
        return;
    for (size_t i = GetCount(); i > 0; --i)
        if (!IsSupportedCodec(Item(i - 1)->name))
            delete RemoveAt(i - 1);
    EnsureCodec("G729", false);
    for (const char* name : {"GSM", "Speex", "a-law", "u-law", "iLBC 30", "iLBC 20"})
        EnsureCodec(name, true);
    for (const char* name : {"Speex Wide", "Speex Ultra", "G722"})
        EnsureCodec(name, false);
}

void CCodecs::EnsureCodec(const wxString& name, bool present)
{
    long id = CodecIdFromName(name);
    if (id == kCodecUnknown)
        return;
    int index = IndexOfCodec(id);
    if (present && index == -1)
        Add(new CCodec(name, static_cast<long>(GetCount()), true));
    else if (!present && index != -1)
        delete RemoveAt(static_cast<size_t>(index));
}

int CCodecs::IndexOfCodec(long id) const
{
    for (size_t i = 0; i < GetCount(); ++i)
        if (Item(i)->codecId.Get() == id)
            return static_cast<int>(i);
    return -1;
}

void CCodecs::Sort()
{
    std::vector<CCodec*> items;
    while (GetCount() > 0)
        items.push_back(RemoveAt(0));
    std::stable_sort(items.begin(), items.end(),
                     [](const CCodec* a, const CCodec* b) { return a->priority.Get() < b->priority.Get(); });
    for (CCodec* item : items)
        Add(item);
}

void CCodecs::Apply(IUserControl* control)
{
    // G.729 is never offered; it is dropped for good, so it is not saved again either.
    int g729 = IndexOfCodec(kCodecG729);
    if (g729 != -1)
        delete RemoveAt(static_cast<size_t>(g729));
    if (control)
        control->ClearCodecs();
    else
        EngineApi().ClearCodecs();
    for (size_t i = 0; i < GetCount(); ++i)
        Item(i)->ApplyTo(control);
    if (control)
        control->AddCodec(static_cast<int>(kCodecTelephoneEvents));
    else
        EngineApi().AddCodec(static_cast<int>(kCodecTelephoneEvents));
    LogFormat(kLogDetail, "Codec options applied. UserControl = 0x%lx",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(control)));
}
