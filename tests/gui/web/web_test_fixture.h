// What the web-service tests share: HTTPS peers with a trusted and an unknown CA, the deployment
// pointed at them, the engine table filled, a home folder and the log lines of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bindings/engine_table.h"
#include "foundation/debug_log.h"
#include "https_test_server.h"
#include "logged_lines.h"
#include "required_programs.h"
#include "test_ca.h"
#include "test_ports.h"
#include "web/web_deployment.h"

class WebTest : public ::testing::Test {
protected:
    // One set of peers for the whole program: Python takes seconds to start.
    static void SetUpTestSuite()
    {
        if (s_peers)
            return;
        // Destroyed at exit, which stops the servers.
        static Peers peers;
        s_peers = &peers;
        std::string root = s_peers->dir.Path().string();
        std::filesystem::create_directories(root + "/trusted");
        std::filesystem::create_directories(root + "/unknown");
        for (const char* name : {"main", "wronghost", "unknownca", "plain"})
            std::filesystem::create_directories(root + "/" + name);
        s_peers->trusted = std::make_unique<TestCa>(root + "/trusted");
        s_peers->unknown = std::make_unique<TestCa>(root + "/unknown", "Stranger CA");
        s_peers->started = s_peers->main.Start(root + "/main", s_peers->trusted.get()) &&
                           s_peers->wrongHost.Start(root + "/wronghost", s_peers->trusted.get(), {"other.example"}) &&
                           s_peers->unknownCa.Start(root + "/unknownca", s_peers->unknown.get()) &&
                           s_peers->plain.Start(root + "/plain", nullptr);
    }

    void SetUp() override
    {
        // A missing peer fails the test: python3 is a listed dependency.
        REQUIRE_PROGRAMS("python3");
        ASSERT_TRUE(s_peers->started) << s_peers->main.Error() << s_peers->wrongHost.Error()
                                      << s_peers->unknownCa.Error() << s_peers->plain.Error();
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", home_.Path().c_str(), 1);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy"})
            ::unsetenv(name);
        CWebDeployment deployment;
        deployment.extraCaFile = s_peers->trusted->CaFile();
        deployment.updateCounterUrl = Main().BaseUrl();
        CWebDeployment::Set(deployment);
        m_logged = std::make_unique<LoggedLines>();
        for (HttpsTestServer* server : {&Main(), &s_peers->plain})
            m_seen[server] = server->Requests().size();
    }

    void TearDown() override
    {
        m_logged.reset();
        CWebDeployment::Set(CWebDeployment());
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }

    static HttpsTestServer& Main() { return s_peers->main; }
    static HttpsTestServer& WrongHost() { return s_peers->wrongHost; }
    static HttpsTestServer& UnknownCa() { return s_peers->unknownCa; }
    static HttpsTestServer& Plain() { return s_peers->plain; }
    static const TestCa& TrustedCa() { return *s_peers->trusted; }

    // The requests `server` received during this test.
    std::vector<HttpsTestServer::Request> NewRequests(HttpsTestServer& server, size_t atLeast = 0)
    {
        std::vector<HttpsTestServer::Request> all = server.WaitForRequests(m_seen[&server] + atLeast);
        return std::vector<HttpsTestServer::Request>(all.begin() + static_cast<std::ptrdiff_t>(m_seen[&server]),
                                                     all.end());
    }

    // The lines logged since SetUp.
    bool Logged(const std::string& line) const { return m_logged->Count(line) > 0; }
    std::vector<std::string> Lines() const { return m_logged->Lines(); }
    void ClearLines() { m_logged->Clear(); }

    TempDir home_;
    CDebugLog log{kLogDetail};

private:
    std::unique_ptr<LoggedLines> m_logged;
    struct Peers {
        TempDir dir;
        std::unique_ptr<TestCa> trusted;
        std::unique_ptr<TestCa> unknown;
        HttpsTestServer main;
        HttpsTestServer wrongHost;
        HttpsTestServer unknownCa;
        HttpsTestServer plain;
        bool started = false;
    };
    static inline Peers* s_peers = nullptr;
    std::string m_oldHome;
    std::map<HttpsTestServer*, size_t> m_seen;
};
