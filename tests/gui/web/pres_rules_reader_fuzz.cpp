// Any bytes as a downloaded presence-rules document: its identities merged into the local
// privacy rules, which are then written as the upload that always follows.
#include <cstdint>

#include "bindings/engine_table.h"
#include "foundation/privacy_rules.h"
#include "foundation/xml_document.h"
#include "web/download_privacy_rule_thread.h"
#include "web/upload_privacy_rule_thread.h"
#include "web/xml_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
    CPrivacyRules rules;
    auto* rule = new CPrivacyRule;
    rule->phone = "+1 234";
    rule->SetBlocked(true);
    rules.Add(rule);
    CDownloadPrivacyRuleThread job(rules, "https://xcap.example/xcap-root/pres-rules/users/sip:a@b/index", "a", "pw");
    LoadXmlReply(job.GetReply(), data, size);
    job.MergeReply();
    // No rule is ever removed, and the blocked flag never comes from the server.
    if (rules.GetCount() < 1 || !rules.Item(0)->GetBlocked())
        __builtin_trap();
    CxmlDocument upload;
    CUploadPrivacyRuleThread::BuildDocument(rules, "xcap.example", upload);
    return 0;
}
