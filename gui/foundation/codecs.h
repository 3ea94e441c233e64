// The ordered list of codecs offered in calls: the settings root's and each account's.
#pragma once

#include "foundation/codec.h"
#include "foundation/property_array.h"

// GUI thread. Loading keeps only supported codecs and forces a fixed set in and out.
class CCodecs : public TPropertyArray<CCodec> {
public:
    void Exchange(CPropertyBag& bag, bool save) override;
    // Hands the selected codecs, in list order, to the account's control or the engine's global list.
    void Apply(IUserControl* control);
    // Appends (selected, priority = count) or takes out the codec of `name`'s id.
    void EnsureCodec(const wxString& name, bool present);
    // The first entry with this codec id, -1 when none.
    int IndexOfCodec(long id) const;
    // Ascending priority.
    void Sort();
};
