// Any bytes as an XML reply: parsed without the blank runs after tags, the tree must be the one the
// toolkit makes of the whole body.
#include <cstdint>

#include "web/xml_reply.h"
#include "xcap_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CxmlDocument plain;
    CxmlDocument reply;
    bool plainOk = plain.LoadBytes(data, size);
    if (LoadXmlReply(reply, data, size) != plainOk || TreeText(reply) != TreeText(plain))
        __builtin_trap();
    return 0;
}
