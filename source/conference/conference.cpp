// Conference membership.
#include "conference.h"

#include "call.h"

int Conference::RemoveCall(Call* call)
{
    if (!call)
        return -2;
    call->LeaveConference();
    return 0;
}
