// What the account-service tests share: the service and the web host on the HTTPS peer, the
// language texts, requests read back as XML, and a check that no secret reaches the debug log.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tag_map.h"
#include "foundation/utf8.h"
#include "foundation/xml_document.h"
#include "gui_test_support.h"
#include "web_doubles.h"
#include "web_test_fixture.h"

// Name and text of each element child, in order (text: the first text child, empty without one).
using ElementList = std::vector<std::pair<std::string, std::string>>;

inline ElementList ChildrenOf(const wxXmlNode* node)
{
    ElementList children;
    for (const wxXmlNode* child = node ? node->GetChildren() : nullptr; child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE)
            children.emplace_back(ToUtf8(child->GetName()), ToUtf8(child->GetNodeContent()));
    return children;
}

inline std::vector<std::string> NamesOf(const wxXmlNode* node)
{
    std::vector<std::string> names;
    for (const auto& child : ChildrenOf(node))
        names.push_back(child.first);
    return names;
}

// The first element child named exactly `name`, or null.
inline const wxXmlNode* ChildNamed(const wxXmlNode* node, const std::string& name)
{
    for (const wxXmlNode* child = node ? node->GetChildren() : nullptr; child; child = child->GetNext())
        if (child->GetType() == wxXML_ELEMENT_NODE && ToUtf8(child->GetName()) == name)
            return child;
    return nullptr;
}

// Whether `word` occurs in `text` with no letter or digit right before or after it.
inline bool ContainsWord(const std::string& text, const std::string& word)
{
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool before = at > 0 && isWordChar(text[at - 1]);
        bool after = at + word.size() < text.size() && isWordChar(text[at + word.size()]);
        if (!before && !after)
            return true;
    }
    return false;
}

class AccountServiceTest : public WebTest {
protected:
    void SetUp() override
    {
        WebTest::SetUp();
        // The jobs report to windows; windows need the toolkit, as in the program.
        ASSERT_TRUE(EnsureGuiToolkit()) << "no display for the toolkit";
        LoadWebLanguage();
        CWebDeployment deployment = CWebDeployment::Get();
        deployment.accountServiceUrl = FromUtf8(Main().BaseUrl() + "/");
        deployment.providerListUrl = FromUtf8(Main().BaseUrl() + "/Accounts.xml");
        CWebDeployment::Set(deployment);
        SetTag("{error_code}", "unset");
        SetTag("{error_text}", "unset");
    }

    void TearDown() override
    {
        // Whatever the test did, no password or service secret of it reached the debug log.
        for (const std::string& line : Lines())
            for (const std::string& secret : secrets)
                EXPECT_FALSE(ContainsWord(line, secret)) << "'" << secret << "' logged: " << line;
        SetSkinFileOpener(nullptr);
        WebTest::TearDown();
    }

    // The request number `n` (from 1) that `server` received in this test,
    // its body parsed into `body` (no root when it is not XML).
    HttpsTestServer::Request NthRequest(HttpsTestServer& server, size_t n, CxmlDocument& body)
    {
        std::vector<HttpsTestServer::Request> requests = NewRequests(server, n);
        EXPECT_GE(requests.size(), n);
        if (requests.size() < n)
            return {};
        body.LoadBytes(requests[n - 1].body.data(), requests[n - 1].body.size());
        return requests[n - 1];
    }

    // Handles every event queued so far on this thread's windows, as the
    // toolkit's loop does at its next turn.
    static void HandleQueuedCommands()
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        wxTheApp->ProcessPendingEvents();
    }

    static std::string Tag(const char* name) { return ToUtf8(GetTagMap().Get(name)); }

    // The passwords and service secrets the test uses.
    std::vector<std::string> secrets = {"pw"};
};

// Jobs on their worker threads, completed by the engine's pump on this thread;
// the commands they queue are handled by the toolkit's loop.
class AccountServiceJobs : public AccountServiceTest {
protected:
    void SetUp() override
    {
        AccountServiceTest::SetUp();
        ASSERT_EQ(EngineApi().CreateCallbacks(CM_API_VERSION, &m_callbacks), 0);
        ASSERT_EQ(EngineApi().InitializeLibrary(m_callbacks, FreeUdpPort(), FreeUdpPort()), 0);
        m_started = true;
    }
    void TearDown() override
    {
        if (m_started)
            EngineApi().ShutdownLibrary();
        if (m_callbacks)
            EngineApi().FreeCallbacks(m_callbacks);
        AccountServiceTest::TearDown();
    }
    bool PumpUntil(const std::function<bool()>& done)
    {
        return RunEventLoopUntil(
            [&] {
                EngineApi().ProcessEvents();
                return done();
            },
            std::chrono::seconds(60));
    }

private:
    CallManagerCallbacks* m_callbacks = nullptr;
    bool m_started = false;
};
