// The watcher-information document of RFC 3858.
#include "presence/watcherinfo_contents.h"

#include <climits>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/parse_exception.h"
#include "presence/xml_element.h"
#include "sip_usage/sip_text.h"

namespace {

const char* const kNamespace = "urn:ietf:params:xml:ns:watcherinfo";

// The document, the watcher lists and the watchers are all that is read;
// what lies deeper is skipped without being kept.
constexpr size_t kDepthRead = 3;

using Element = XmlElement;

[[noreturn]] void Fail(const std::string& why)
{
    throw ParseException(why, __FILE__, __LINE__);
}

// Namespace processing stays off, so names keep the prefix they were
// written with and are compared with it as written.
Element ReadTree(const std::string& text)
{
    return XmlElement::Read(text, kDepthRead);
}

bool ToInt(std::string_view text, int& out)
{
    return XmlTextToInt(text, out);
}

// A whole unsigned decimal number within 64 bits.
bool ToUnsigned64(std::string_view text, uint64_t& out)
{
    text = sipusage::Trim(text);
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

// The code of `value` in `names` (whole value, case ignored), or -1.
template <size_t N>
int CodeOf(const std::string& value, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (sipusage::EqualsNoCase(value, names[i]))
            return static_cast<int>(i);
    return -1;
}

const char* const kStates[] = {"full", "partial"};
const char* const kStatuses[] = {"pending", "active", "waiting", "terminated"};
const char* const kEvents[] = {"subscribe", "approved", "deactivated", "probation",
                               "rejected",  "timeout",  "giveup",      "noresource"};

// A coded attribute of a watcher that must be there and be one of `names`.
template <size_t N>
int RequiredCode(const Element& watcher, const std::string& prefix, const char* plain,
                 const char* const (&names)[N])
{
    const std::string name = prefix + plain;
    const std::string* value = watcher.Attribute(name);
    if (!value) {
        KQ_DEBUG("Missing required " << watcher.name << " attribute " << name);
        Fail(std::string("Missing required watcher::") + plain + " attribute");
    }
    int code = CodeOf(*value, names);
    if (code < 0) {
        KQ_DEBUG("Invalid value for " << watcher.name << "::" << name << " attribute: " << *value);
        Fail(std::string("Invalid watcher::") + plain + " attribute");
    }
    return code;
}

// An optional unsigned attribute of a watcher: 0 when absent.
uint64_t OptionalCount(const Element& watcher, const std::string& prefix, const char* plain)
{
    const std::string* value = watcher.Attribute(prefix + plain);
    uint64_t count = 0;
    if (value && !ToUnsigned64(*value, count)) {
        KQ_DEBUG("Invalid value for " << watcher.name << "::" << prefix << plain << " attribute: " << *value);
        Fail(std::string("Invalid watcher::") + plain + " attribute");
    }
    return count;
}

WatcherinfoContents::Watcher ReadWatcher(const Element& element, const std::string& prefix)
{
    WatcherinfoContents::Watcher watcher;
    if (const std::string* name = element.Attribute(prefix + "display-name"))
        watcher.displayName = *name;
    watcher.status = RequiredCode(element, prefix, "status", kStatuses);
    watcher.event = RequiredCode(element, prefix, "event", kEvents);
    watcher.expiration = OptionalCount(element, prefix, "expiration");
    const std::string* id = element.Attribute(prefix + "id");
    if (!id) {
        KQ_DEBUG("Missing required " << element.name << " attribute " << prefix << "id");
        Fail("Missing required watcher::id attribute");
    }
    watcher.id = *id;
    watcher.duration = OptionalCount(element, prefix, "duration-subscribed");
    std::string_view uri = sipusage::Trim(element.text);
    if (!uri.empty() && !sipusage::SipUri::Parse(uri, watcher.uri)) {
        KQ_DEBUG("Invalid uri in " << element.name << ": " << uri);
        Fail("Invalid uri in " + element.name);
    }
    return watcher;
}

WatcherinfoContents::WatcherList ReadWatcherList(const Element& element, const std::string& prefix)
{
    WatcherinfoContents::WatcherList list;
    const std::string resourceName = prefix + "resource";
    const std::string* resource = element.Attribute(resourceName);
    if (!resource) {
        KQ_DEBUG("Required attribute " << resourceName << " is missing");
        Fail("Missing required resource attribute");
    }
    if (!sipusage::SipUri::Parse(*resource, list.resource)) {
        KQ_DEBUG("Invalid uri in resource attribute: " << *resource);
        Fail("Invalid uri in resource attribute");
    }
    const std::string packageName = prefix + "package";
    const std::string* package = element.Attribute(packageName);
    if (!package) {
        KQ_DEBUG("Required attribute " << packageName << " is missing");
        Fail("Missing required package attribute");
    }
    list.package = *package;
    for (const Element& child : element.children) {
        if (child.name == prefix + "watcher")
            list.watchers.push_back(ReadWatcher(child, prefix));
        else
            KQ_DEBUG("Ignoring unrecognized tag " << child.name << " in " << element.name);
    }
    return list;
}

}  // namespace

const std::string& WatcherinfoContents::StaticType()
{
    static const std::string type = "application/watcherinfo+xml";
    return type;
}

WatcherinfoContents::WatcherinfoContents() : m_parsed(Parsed()) {}

WatcherinfoContents::WatcherinfoContents(std::string text) : m_text(std::move(text)) {}

WatcherinfoContents::Parsed WatcherinfoContents::Parse(const std::string& text)
{
    Element root = ReadTree(text);
    // The prefix the document binds to the watcher-information namespace;
    // a default namespace, or none at all, leaves names unprefixed.
    std::string prefix;
    for (const auto& [name, value] : root.attributes) {
        if (value == kNamespace) {
            size_t colon = name.find(':');
            if (colon != std::string::npos)
                prefix = name.substr(colon + 1) + ":";
            break;
        }
    }
    if (root.name != prefix + "watcherinfo") {
        KQ_DEBUG("No " << prefix << "watcherinfo tag");
        Fail("No watcherinfo tag");
    }
    Parsed parsed;
    const std::string versionName = prefix + "version";
    const std::string* version = root.Attribute(versionName);
    if (!version) {
        KQ_DEBUG("No " << versionName << " attribute");
        Fail("No version attribute");
    }
    // The version orders the documents of a subscription: one that does not
    // read as a number cannot be placed.
    if (!ToInt(*version, parsed.version)) {
        KQ_DEBUG("Invalid value for " << versionName << " attribute: " << *version);
        Fail("Invalid version attribute");
    }
    const std::string stateName = prefix + "state";
    const std::string* state = root.Attribute(stateName);
    if (!state) {
        KQ_DEBUG("No " << stateName << " attribute");
        Fail("No state attribute");
    }
    parsed.state = CodeOf(*state, kStates);
    if (parsed.state < 0) {
        KQ_DEBUG("Unknown " << stateName << " value: " << *state);
        Fail("Unknown state attribute");
    }
    for (const Element& child : root.children) {
        if (child.name == prefix + "watcher-list")
            parsed.lists.push_back(ReadWatcherList(child, prefix));
        else
            KQ_DEBUG("Ignoring unsupported tag " << child.name);
    }
    return parsed;
}

const WatcherinfoContents::Parsed& WatcherinfoContents::Checked() const
{
    return m_parsed.Get([this] { return Parse(m_text); });
}

int WatcherinfoContents::GetVersion() const
{
    return Checked().version;
}

int WatcherinfoContents::GetState() const
{
    return Checked().state;
}

const std::vector<WatcherinfoContents::WatcherList>& WatcherinfoContents::GetWatcherLists() const
{
    return Checked().lists;
}
