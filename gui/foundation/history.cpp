// One record of the call history.
#include "foundation/history.h"

#include "foundation/text_utils.h"

CHistory::CHistory() : start(wxDateTime::Now()), end(start) {}

wxString CHistory::GetCallerText() const
{
    return name == number ? name : FormatNameWithPhone(name, number);
}
