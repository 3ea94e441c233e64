// The SIP side's own DNS client on libre.
#include "sip/sip_dns_stub.h"

#include <cstring>

#include "core/log.h"
#include "sip/vlm_dns_result.h"
#include "sip_usage/libre.h"
#include "sip_usage/usage_manager.h"

namespace {

// Name servers read from the system's configuration at most; more than
// resolv.conf's own limit of three leaves room for local overrides.
constexpr uint32_t kMaxNameServers = 8;

// Filled by TakeFirstA through libre's untyped argument. The flag tells "no record" from a record
// whose address is 0; OnAnswer treats both as a failure.
struct FirstAddress {
    uint32_t address = 0;
    bool found = false;
};

// Returning true ends libre's walk over the records, so the first A record wins. Other types, such
// as a CNAME on the way to the address, return false and the walk goes on.
bool TakeFirstA(struct dnsrr* rr, void* arg)
{
    auto* first = static_cast<FirstAddress*>(arg);
    if (rr->type != DNS_TYPE_A)
        return false;
    first->address = rr->rdata.a.addr;
    first->found = true;
    return true;
}

}  // namespace

SipDnsStub::SipDnsStub(sipusage::UsageManager& sip, std::vector<std::string> servers, ErrorSink onError)
    : m_sip(sip), m_servers(std::move(servers)), m_onError(std::move(onError))
{
}

SipDnsStub::~SipDnsStub() = default;

// Fills `storage` with an array of struct sa, of which the first `count` are valid. The system's
// configuration is read only if no servers were given to the constructor. A given list made up of
// bad entries still returns true, with a count of 0.
bool SipDnsStub::LoadServers(std::vector<uint8_t>& storage, uint32_t& count, std::string& error) const
{
    storage.assign(sizeof(struct sa) * kMaxNameServers, 0);
    auto* servers = reinterpret_cast<struct sa*>(storage.data());
    count = 0;
    if (m_servers.empty()) {
        char domain[256] = {0};
        // Goes in as the room in the array and comes back as the number of servers read.
        count = kMaxNameServers;
        int err = dns_srv_get(domain, sizeof domain, servers, &count);
        if (err) {
            error = std::string("reading the resolver configuration failed: ") + std::strerror(err);
            count = 0;
            return false;
        }
        return true;
    }
    for (const std::string& server : m_servers) {
        // A ninth usable server and those after it are ignored, since the array holds
        // kMaxNameServers entries.
        if (count == kMaxNameServers)
            break;
        // A bad entry does not advance the count, so the next good one is written into the same
        // slot.
        if (sa_decode(&servers[count], server.c_str(), server.size()) == 0)
            ++count;
        else
            KQ_WARNING("SipDnsStub: bad name server " << server);
    }
    return true;
}

// True only if this call made the client; if one exists already it is kept and the result is
// false.
bool SipDnsStub::Open()
{
    bool opened = false;
    m_sip.runSync([&] {
        if (m_dnsc)
            return;
        std::vector<uint8_t> storage;
        uint32_t count = 0;
        std::string error;
        // Not fatal: the client is then made with no name servers, and a later Reset can still
        // supply them.
        if (!LoadServers(storage, count, error))
            KQ_WARNING("SipDnsStub: " << error);
        int err = dnsc_alloc(&m_dnsc, nullptr, reinterpret_cast<struct sa*>(storage.data()), count);
        if (err) {
            KQ_ERR("SipDnsStub: DNS client not made: " << std::strerror(err));
            m_dnsc = nullptr;
            return;
        }
        m_closed = false;
        opened = true;
    });
    return opened;
}

void SipDnsStub::Close()
{
    m_sip.runSync([&] {
        m_closed = true;
        // The list is emptied before anything is released, so m_pending holds no entry that is
        // half taken down.
        std::list<std::unique_ptr<Pending>> pending;
        pending.swap(m_pending);
        for (auto& entry : pending) {
            // The query goes before its result and its entry, because libre holds the entry as the
            // callback argument. mem_deref accepts null and returns null, which clears the pointer
            // as well.
            entry->query = static_cast<struct dns_query*>(mem_deref(entry->query));
            delete entry->result;
        }
        m_dnsc = static_cast<struct dnsc*>(mem_deref(m_dnsc));
    });
}

// Takes charge of `result`: it is deleted if the stub is closed, otherwise it is handed its
// outcome or deleted by Close. The caller should not use it after this call.
void SipDnsStub::Query(VlmDnsResult* result)
{
    if (!result)
        return;
    m_sip.runOnSipThread([this, result] { StartQuery(result); });
}

void SipDnsStub::StartQuery(VlmDnsResult* result)
{
    if (m_closed || !m_dnsc) {
        KQ_DEBUG("SipDnsStub: closed; look-up of " << result->GetHost() << " dropped");
        delete result;
        return;
    }
    auto pending = std::make_unique<Pending>();
    pending->owner = this;
    pending->result = result;
    Pending* raw = pending.get();
    // The entry is listed before the query starts, so Finish can find it if the start fails.
    // Moving the unique_ptr does not move the object, so `raw` stays valid as the callback
    // argument.
    m_pending.push_back(std::move(pending));
    int err = dnsc_query(&raw->query, m_dnsc, result->GetHost().c_str(), DNS_TYPE_A, DNS_CLASS_IN, true,
                         &SipDnsStub::OnAnswer, raw);
    if (err)
        Finish(raw, err, std::strerror(err), 0);
}

void SipDnsStub::OnAnswer(int err, const struct dnshdr* hdr, struct list* ansl, struct list* authl,
                          struct list* addl, void* arg)
{
    (void)authl;
    (void)addl;
    auto* pending = static_cast<Pending*>(arg);
    SipDnsStub* self = pending->owner;
    if (err) {
        self->Finish(pending, err, std::strerror(err), 0);
        return;
    }
    // A server that replied with an error code is reported as EPROTO with the code's name, while
    // errors from libre itself keep their own number.
    if (hdr && hdr->rcode != DNS_RCODE_OK) {
        self->Finish(pending, EPROTO, dns_hdr_rcodename(hdr->rcode), 0);
        return;
    }
    FirstAddress first;
    if (ansl)
        dns_rrlist_apply(ansl, pending->result->GetHost().c_str(), DNS_TYPE_A, DNS_CLASS_IN, true, &TakeFirstA,
                         &first);
    // A success without any address is of no use to the owner: a failure.
    if (!first.found || first.address == 0) {
        self->Finish(pending, ENODATA, "no A record", 0);
        return;
    }
    self->Finish(pending, 0, std::string(), first.address);
}

void SipDnsStub::Finish(Pending* pending, int status, const std::string& message, uint32_t address)
{
    // Copied out first, because erasing the list entry destroys `pending`.
    VlmDnsResult* result = pending->result;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() == pending) {
            (*it)->query = static_cast<struct dns_query*>(mem_deref((*it)->query));
            m_pending.erase(it);
            break;
        }
    }
    // The handler may delete the result: nothing of it is touched afterwards.
    result->onDnsResult(status, message, address);
}

void SipDnsStub::Reset()
{
    m_sip.runOnSipThread([this] {
        if (m_closed || !m_dnsc)
            return;
        std::vector<uint8_t> storage;
        uint32_t count = 0;
        std::string error;
        // Stays 0 if LoadServers fails, so the text that LoadServers wrote into `error` is the one
        // reported. The client then keeps the servers it had.
        int err = 0;
        if (LoadServers(storage, count, error))
            err = dnsc_srv_set(m_dnsc, reinterpret_cast<struct sa*>(storage.data()), count);
        if (err)
            error = std::string("setting the name servers failed: ") + std::strerror(err);
        if (!error.empty()) {
            KQ_WARNING("ResetDns: " << error);
            if (m_onError)
                m_onError("DnsInterface::Exception", "DNS reset: " + error);
            return;
        }
        KQ_DEBUG("ResetDns: " << count << " name servers");
    });
}

size_t SipDnsStub::PendingCount()
{
    size_t count = 0;
    m_sip.runSync([&] { count = m_pending.size(); });
    return count;
}
