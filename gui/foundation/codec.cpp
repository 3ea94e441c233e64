// One entry of a codec list.
#include "foundation/codec.h"

#include "bindings/control_interfaces.h"
#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "foundation/property_exchange.h"

namespace {

// Index = codec id.
const char* const kCodecNames[] = {
    "u-law",       "GSM",  "G723", "DVI4_8K", "DVI4_16K", "LPC",   "a-law",      "G722",        "L16_2CH",
    "L16_1CH",     "QCELP", "CN",  "MPA",     "G728",     "DVI4_11K", "DVI4_22K", "G729",       "CELB",
    "JPEG",        "NV",   "H261", "MPV",     "MP2T",     "H263",  "Speex",      "Speex Wide",  "Speex Ultra",
    "iLBC 30",     "iLBC 20", "TEL_EVENT", "G726", "CODEC COUNT", "CODEC UNKNOWN",
};
static_assert(sizeof kCodecNames / sizeof kCodecNames[0] == 33);

const char* const kSupportedCodecs[] = {"u-law", "GSM", "a-law", "G729", "H263", "Speex", "iLBC 30", "iLBC 20",
                                        "TEL_EVENT"};

}  // namespace

long CodecIdFromName(const wxString& name)
{
    for (long id = 0; id < 32; ++id)
        if (name.IsSameAs(kCodecNames[id], false))
            return id;
    return kCodecUnknown;
}

wxString GetCodecName(long id)
{
    return id >= 0 && id <= 32 ? wxString(kCodecNames[id]) : wxString();
}

bool IsSupportedCodec(const wxString& name)
{
    for (const char* supported : kSupportedCodecs)
        if (name == supported)
            return true;
    return false;
}

CCodec::CCodec(const wxString& codecName, long codecPriority, bool isSelected)
    : codecId(CodecIdFromName(codecName)), name(codecName), priority(codecPriority), selected(isSelected)
{
}

void CCodec::Exchange(CPropertyBag& bag, bool save)
{
    if (!save)
        ExchangeString(name, bag, "name", false, "");
    if (!IsSupportedCodec(name))
        return;
    ExchangeLong(codecId, bag, "codec_id", save, 0);
    ExchangeString(name, bag, "name", save, "");
    ExchangeLong(priority, bag, "priority", save, 0);
    ExchangeBool(selected, bag, "selected", save, false);
    CPersistent::Exchange(bag, save);
}

void CCodec::ApplyTo(IUserControl* control)
{
    if (!IsSupportedCodec(name) || codecId.Get() == kCodecG729 || !selected.Get())
        return;
    if (control) {
        control->AddCodec(static_cast<int>(codecId.Get()));
        LogFormat(kLogDetail, "Added codec = 0x%x. UserControl = 0x%lx", static_cast<unsigned>(codecId.Get()),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(control)));
        return;
    }
    EngineApi().AddCodec(static_cast<int>(codecId.Get()));
    LogFormat(kLogDetail, "Added codec = 0x%x", static_cast<unsigned>(codecId.Get()));
}
