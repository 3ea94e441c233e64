// What the XCAP integration tests share: kamailio serving XCAP over HTTPS with the Basic
// credentials of the test, its documents read back and validated, and jobs counted as they complete.
#pragma once

#include <wx/mstream.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

#include "account_service_fixture.h"
#include "web/account_service_jobs.h"
#include "kamailio_peer.h"
#include "run_shell.h"
#include "web/up_down.h"
#include "web/xcap_jobs.h"
#include "xcap_test_support.h"

// A job that counts its completion; it owns the job it wraps.
class CountedJob : public CWorkerThread {
public:
    CountedJob(CWorkerThread* job, std::atomic<int>& done) : m_job(job), m_done(done) {}
    ~CountedJob() override { delete m_job; }
    int64_t Run() override { return m_job->Run(); }
    bool OnComplete() override
    {
        if (m_job->OnComplete())
            m_job = nullptr;  // it went elsewhere
        ++m_done;
        return false;
    }

private:
    CWorkerThread* m_job;
    std::atomic<int>& m_done;
};

class XcapTest : public AccountServiceJobs {
protected:
    void SetUp() override { StartWith("alice@127.0.0.1:pw"); }

    // Starts kamailio letting in only `credentials` ("user@host:password").
    void StartWith(const std::string& credentials)
    {
        AccountServiceJobs::SetUp();
        if (HasFatalFailure())
            return;
        REQUIRE_PROGRAMS("kamailio", "xmllint");
        m_ca = std::make_unique<TestCa>(m_caDir.Path().string());
        ASSERT_TRUE(m_ca->IssueServer("server", {"127.0.0.1"}));
        // The servers of both authorities are trusted: the account service's and kamailio's.
        std::ofstream(m_caDir.File("both.pem")) << TrustedCa().CaPem() << m_ca->CaPem();
        CWebDeployment deployment = CWebDeployment::Get();
        deployment.extraCaFile = m_caDir.File("both.pem");
        deployment.serviceDomain = "svc.example";
        deployment.serviceSipDomain = "sip.svc.example";
        CWebDeployment::Set(deployment);

        KamailioPeer::Options options;
        options.tls = true;
        options.certFolder = m_ca->Folder();
        options.xcap = true;
        options.xcapCredentials = credentials;
        kamailio = std::make_unique<KamailioPeer>(options);
        ASSERT_TRUE(kamailio->Start()) << kamailio->Log();

        m_savedMakers = GetServiceJobMakers();
        RegisterXcapJobs();
        RegisterAccountServiceJobs();
        CountJobs();
    }

    void TearDown() override
    {
        SetServiceJobMakers(m_savedMakers);
        if (kamailio)
            kamailio->Stop();
        AccountServiceJobs::TearDown();
    }

    // Every job the launchers start from now on counts its completion in `completed`.
    void CountJobs()
    {
        ServiceJobMakers makers = GetServiceJobMakers();
        auto counted = [this](auto maker) {
            return [this, maker](auto&... args) -> CWorkerThread* {
                CWorkerThread* job = maker ? maker(args...) : nullptr;
                return job ? new CountedJob(job, completed) : nullptr;
            };
        };
        makers.downloadContacts = [this, maker = makers.downloadContacts](
                                      CContacts& contacts, uint32_t counter, const wxString& url,
                                      const wxString& login, const wxString& password) -> CWorkerThread* {
            CWorkerThread* job = maker(contacts, counter, url, login, password);
            return job ? new CountedJob(job, completed) : nullptr;
        };
        makers.uploadContacts = counted(makers.uploadContacts);
        makers.updateContact = counted(makers.updateContact);
        makers.removeContact = counted(makers.removeContact);
        makers.downloadPrivacyRules = counted(makers.downloadPrivacyRules);
        makers.uploadPrivacyRules = counted(makers.uploadPrivacyRules);
        makers.uploadProfile = counted(makers.uploadProfile);
        SetServiceJobMakers(makers);
    }

    // Pumps until `count` jobs have completed since the test began.
    bool Completed(int count) { return PumpUntil([&] { return completed.load() >= count; }); }

    // https://127.0.0.1:<tls port>/xcap-root/<auid>/users/sip:alice@127.0.0.1/<document>
    std::string Location(const std::string& auid, const std::string& document) const
    {
        return "https://127.0.0.1:" + std::to_string(kamailio->TlsPort()) + "/xcap-root/" + auid +
               "/users/sip:alice@127.0.0.1/" + document;
    }

    // What kamailio answers a GET of `url` with (status, body).
    std::pair<int64_t, std::string> Fetch(const std::string& url, const std::string& password = "pw")
    {
        wxMemoryOutputStream out;
        CUpDown client;
        int64_t status = client.Get(FromUtf8(url), &out, "alice@127.0.0.1", FromUtf8(password), kHttpAuthBasic);
        const auto* buffer = out.GetOutputStreamBuffer();
        return {status, std::string(static_cast<const char*>(buffer->GetBufferStart()), buffer->GetIntPosition())};
    }

    // xmllint's verdict on `document` against a schema of tests/data/xcap ("… validates" when valid).
    std::string Validate(const std::string& document, const std::string& schema)
    {
        std::string file = m_caDir.File("document" + std::to_string(++m_validated) + ".xml");
        std::ofstream(file) << document;
        return RunShell("xmllint --noout --nonet --schema " + std::string(KQ_TEST_DATA_DIR) + "/xcap/" + schema +
                        " " + file + " 2>&1");
    }

    // kamailio's log lines of the HTTP requests it received ("PUT /xcap-root/… type"), in order.
    std::vector<std::string> HttpRequests() const
    {
        std::vector<std::string> requests;
        std::string log = kamailio->Log();
        const std::string marker = "HTTP ";
        for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            size_t end = log.find('\n', at);
            requests.push_back(log.substr(at + marker.size(), end - at - marker.size()));
        }
        return requests;
    }

    std::unique_ptr<KamailioPeer> kamailio;
    std::atomic<int> completed{0};
    RecordingBoxes boxes;

private:
    TempDir m_caDir;
    std::unique_ptr<TestCa> m_ca;
    ServiceJobMakers m_savedMakers;
    int m_validated = 0;
};
