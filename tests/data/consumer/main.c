/* Includes the engine table from C, fills it, starts and stops the engine. */
#include <stdio.h>
#include <string.h>

#include "api/call_manager_api.h"

int main(void)
{
    CallManagerApi api;
    CallManagerCallbacks* callbacks = NULL;
    memset(&api, 0, sizeof api);
    api.version = CM_API_VERSION;
    if (FillCallManagerApi(&api) != 0 || strcmp(api.GetLibraryRevision(), "6357") != 0)
        return 1;
    if (api.CreateCallbacks(CM_API_VERSION, &callbacks) != 0)
        return 2;
    if (api.InitializeLibrary(callbacks, 0, 0) != 0)
        return 3;
    api.ProcessEvents();
    if (api.ShutdownLibrary() != 0)
        return 4;
    api.FreeCallbacks(callbacks);
    puts("consumer ok");
    return 0;
}
