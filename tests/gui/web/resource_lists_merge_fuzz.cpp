// Any bytes as a downloaded contact list: read as a resource-lists document, merged into a small
// local list, which is then written as the upload that follows a merge would write it.
#include <cstdint>

#include "bindings/engine_table.h"
#include "foundation/contacts.h"
#include "foundation/xml_document.h"
#include "web/download_contact_thread.h"
#include "web/upload_contacts_thread.h"
#include "web/xml_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
    CContacts contacts;
    for (long ident : {1L, 2L}) {
        auto* contact = new CContact;
        contact->ident = ident;
        contact->phone = ident == 1 ? "100" : "";
        contact->display = "Mine";
        contacts.Add(contact);
    }
    CxmlDocument reply;
    LoadXmlReply(reply, data, size);
    if (wxXmlNode* list = CDownloadContactThread::FindList(reply))
        CDownloadContactThread::MergeEntries(contacts, list);
    // Local display texts survive whatever the document says.
    for (size_t i = 0; i < 2; ++i)
        if (contacts.Item(i)->GetDisplay() != "Mine")
            __builtin_trap();
    CxmlDocument upload;
    CUploadContactsThread::BuildDocument(contacts, upload);
    return 0;
}
