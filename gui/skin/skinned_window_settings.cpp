// Process-wide values of the skinned windows.
#include "skin/skinned_window_settings.h"

namespace {

// Holds two process-wide values: a plain flag, and a callback that is asked again at each query.
bool g_inPlaceEditing = false;

std::function<bool()>& AlwaysOnTop()
{
    static std::function<bool()> option;
    return option;
}

}  // namespace

void SetInPlaceEditing(bool editing)
{
    g_inPlaceEditing = editing;
}

bool IsInPlaceEditing()
{
    return g_inPlaceEditing;
}

void SetAlwaysOnTopOption(std::function<bool()> option)
{
    AlwaysOnTop() = std::move(option);
}

bool GetAlwaysOnTopOption(bool& above)
{
    // Without a callback the caller's `above` is left untouched.
    if (!AlwaysOnTop())
        return false;
    above = AlwaysOnTop()();
    return true;
}
