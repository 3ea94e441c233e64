// The message-summary body of RFC 3842 ("application/simple-message-summary"):
// whether messages wait, the account they wait in, and the counts per kind.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "presence/parsed_once.h"

#include "sip_usage/sip_uri.h"

// A value type; not shared between threads. The text is read on the first
// access; a body that does not read throws ParseException from every access.
class MessageWaitingContents {
public:
    // The message-context classes of RFC 3458 that a summary line may name.
    enum MessageClass { Voice = 0, Fax, Pager, Multimedia, TextMessage, None, ClassCount };

    // One summary line: "Voice-Message: 2/8 (0/2)".
    struct Summary {
        int newCount = 0;
        int oldCount = 0;
        bool hasUrgent = false;  // the "(urgent new/urgent old)" part was written
        int urgentNew = 0;
        int urgentOld = 0;
    };

    static const std::string& StaticType();  // "application/simple-message-summary"

    explicit MessageWaitingContents(std::string text) : m_text(std::move(text)) {}

    // Messages-Waiting says yes.
    bool HasMessages() const;
    // The summary line of that class, or null when the body has none.
    const Summary* GetSummary(MessageClass type) const;
    // The Message-Account URI, or null when the body has none.
    const sipusage::SipUri* GetAccount() const;

    const std::string& GetText() const { return m_text; }

private:
    struct Parsed {
        bool waiting = false;
        std::optional<sipusage::SipUri> account;
        std::array<std::optional<Summary>, ClassCount> summaries;
    };
    const Parsed& Checked() const;
    static Parsed Parse(const std::string& text);

    std::string m_text;
    ParsedOnce<Parsed> m_parsed;
};
