// One entry of a codec list: the engine's codec id, its name, priority and whether it is offered.
#pragma once

#include <wx/string.h>

#include "foundation/persistent.h"
#include "foundation/settings_holders.h"

class IUserControl;

// Codec ids of the engine's table that the lists treat specially.
inline constexpr long kCodecG729 = 16;
inline constexpr long kCodecTelephoneEvents = 31;
inline constexpr long kCodecUnknown = 255;

// The index of `name` among codec ids 0 to 31 (ignoring case), 255 when none.
long CodecIdFromName(const wxString& name);
// The name of ids 0 to 32, empty for others.
wxString GetCodecName(long id);
// One of the codecs this program offers (exact name).
bool IsSupportedCodec(const wxString& name);

// GUI thread.
class CCodec : public CPersistent {
public:
    CCodec() = default;
    CCodec(const wxString& name, long priority, bool selected);

    void Exchange(CPropertyBag& bag, bool save) override;
    // Offers the codec: to the account's control, or to the engine's global list.
    void ApplyTo(IUserControl* control);

    TSetting<long> codecId{0};
    TSetting<wxString> name;
    TSetting<long> priority{0};
    TSetting<bool> selected{false};
};
