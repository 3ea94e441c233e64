// The message-summary body of RFC 3842.
#include "presence/message_waiting_contents.h"

#include <climits>
#include <string_view>

#include "core/log.h"
#include "core/parse_exception.h"
#include "sip_usage/sip_text.h"

namespace {

// The header names of the summary lines, in the order of MessageClass.
constexpr std::string_view kClassNames[] = {"voice-message",      "fax-message",  "pager-message",
                                            "multimedia-message", "text-message", "none"};

// Logs the reason, then throws it. Being noreturn, it lets the readers below carry on after a
// failed check without a return value. The file and line passed on are those of this function, so
// the text has to say which line of the body was at fault.
[[noreturn]] void Fail(const std::string& why)
{
    KQ_DEBUG("MessageWaitingContents: " << why);
    throw ParseException(why, __FILE__, __LINE__);
}

void SkipBlanks(std::string_view text, size_t& at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
}

// A msg-count: one or more digits whose value fits an int.
int ReadCount(std::string_view text, size_t& at, const std::string& line)
{
    SkipBlanks(text, at);
    // Remembered to tell "no digits" from a count of zero: "/8" fails as a missing count, while
    // "0/8" reads as 0.
    size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        // Checked after each digit, so the value is at most INT_MAX before the next multiplication
        // and the long long cannot overflow. With a 32-bit int, 2147483647 passes and 2147483648
        // fails on its last digit.
        if (value > INT_MAX)
            Fail("count out of range in \"" + line + "\"");
        ++at;
    }
    if (at == start)
        Fail("count missing in \"" + line + "\"");
    SkipBlanks(text, at);
    return static_cast<int>(value);
}

// Steps over blanks and then exactly one wanted character. Blanks after it are left to the next
// reader.
void Expect(std::string_view text, size_t& at, char wanted, const std::string& line)
{
    SkipBlanks(text, at);
    if (at >= text.size() || text[at] != wanted)
        Fail(std::string("'") + wanted + "' expected in \"" + line + "\"");
    ++at;
}

// newmsgs "/" oldmsgs [ "(" new-urgentmsgs "/" old-urgentmsgs ")" ]
MessageWaitingContents::Summary ReadSummary(std::string_view value, const std::string& line)
{
    MessageWaitingContents::Summary summary;
    // One position runs through the whole value. For "2/8 (0/2)" the counts 2 and 8 are read,
    // ReadCount skips the blank after the 8, and the position stands on the parenthesis that opens
    // the urgent pair 0 and 2.
    size_t at = 0;
    summary.newCount = ReadCount(value, at, line);
    Expect(value, at, '/', line);
    summary.oldCount = ReadCount(value, at, line);
    if (at < value.size() && value[at] == '(') {
        ++at;
        summary.hasUrgent = true;
        summary.urgentNew = ReadCount(value, at, line);
        Expect(value, at, '/', line);
        summary.urgentOld = ReadCount(value, at, line);
        Expect(value, at, ')', line);
        SkipBlanks(value, at);
    }
    // Catches what the optional part did not consume, so "2/8 x" fails instead of reading as 2/8.
    if (at != value.size())
        Fail("unexpected text in \"" + line + "\"");
    return summary;
}

}  // namespace

const std::string& MessageWaitingContents::StaticType()
{
    static const std::string type = "application/simple-message-summary";
    return type;
}

// Reads the body line by line into a fresh result and throws through Fail at the first bad line,
// so a partly read summary never gets out. The lines may come in any order, but Messages-Waiting
// has to appear exactly once before the first blank line.
MessageWaitingContents::Parsed MessageWaitingContents::Parse(const std::string& text)
{
    Parsed parsed;
    bool sawStatus = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view raw = rest.substr(0, end);
        // A last line without a line feed is still read; the rest then becomes empty and ends the
        // loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        // An empty line ends the summary; the message headers that may
        // follow it (RFC 3842 5.2) are not read.
        if (sipusage::Trim(raw).empty())
            break;
        std::string line(raw);
        // The first colon splits the line, so the colons inside an account URI stay in the value.
        size_t colon = raw.find(':');
        if (colon == std::string_view::npos)
            Fail("not a header line: \"" + line + "\"");
        std::string_view name = sipusage::Trim(raw.substr(0, colon));
        std::string_view value = sipusage::Trim(raw.substr(colon + 1));
        if (!sipusage::IsToken(name))
            Fail("bad header name in \"" + line + "\"");
        if (sipusage::EqualsNoCase(name, "Messages-Waiting")) {
            if (sawStatus)
                Fail("second Messages-Waiting line");
            if (sipusage::EqualsNoCase(value, "yes"))
                parsed.waiting = true;
            else if (!sipusage::EqualsNoCase(value, "no"))
                Fail("Messages-Waiting is neither yes nor no: \"" + line + "\"");
            sawStatus = true;
            continue;
        }
        if (sipusage::EqualsNoCase(name, "Message-Account")) {
            // Written as an absolute URI; some servers put it in angle brackets.
            if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
                value = value.substr(1, value.size() - 2);
            sipusage::SipUri account;
            // A second account line fails here too, even when its URI is good.
            if (parsed.account || !sipusage::SipUri::Parse(value, account))
                Fail("bad Message-Account line: \"" + line + "\"");
            parsed.account = account;
            continue;
        }
        bool known = false;
        // The index into the names is also the index into the summaries, so both must keep the
        // order of MessageClass.
        for (int type = 0; type < ClassCount; ++type) {
            if (sipusage::EqualsNoCase(name, kClassNames[type])) {
                known = true;
                if (parsed.summaries[type])
                    Fail("second " + std::string(kClassNames[type]) + " line");
                parsed.summaries[type] = ReadSummary(value, line);
            }
        }
        // Extension classes (RFC 3458 5) are allowed and not read.
        if (!known)
            KQ_DEBUG("MessageWaitingContents: ignoring \"" << line << "\"");
    }
    // Also reached for an empty body or one that starts with a blank line.
    if (!sawStatus)
        Fail("no Messages-Waiting line");
    return parsed;
}

const MessageWaitingContents::Parsed& MessageWaitingContents::Checked() const
{
    // Parse runs on the first access; later calls get the kept fields or the kept error again.
    return m_parsed.Get([this] { return Parse(m_text); });
}

bool MessageWaitingContents::HasMessages() const
{
    return Checked().waiting;
}

const MessageWaitingContents::Summary* MessageWaitingContents::GetSummary(MessageClass type) const
{
    const Parsed& parsed = Checked();
    // The range test comes before the index, so ClassCount itself or a value cast from outside the
    // enum gives null. A malformed body has already thrown by then.
    if (type < 0 || type >= ClassCount || !parsed.summaries[type])
        return nullptr;
    // Points into the fields kept by this object, so it must not be used after the object is gone.
    return &*parsed.summaries[type];
}

const sipusage::SipUri* MessageWaitingContents::GetAccount() const
{
    const Parsed& parsed = Checked();
    return parsed.account ? &*parsed.account : nullptr;
}
