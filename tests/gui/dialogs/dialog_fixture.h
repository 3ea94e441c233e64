// Shared by the dialog tests: steps run from inside a modal loop, and the phone model over the
// stand-in engine with one account, for dialogs about calls and settings.
#pragma once

#include <wx/timer.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/skin_commands.h"
#include "foundation/desktop.h"
#include "phone_fixture.h"
#include "skin/skin_manager.h"
#include "skin_fixture.h"

// Runs steps from a timer while a modal loop is open; a step returns true once done.
// The next tick is counted from the end of a step: a tick due again at once would
// keep the loop from ever reaching its idle time, where posted events (focus,
// commands, CallAfter) run, as long as the steps take longer than the interval.
class CModalSteps : public wxTimer {
public:
    static constexpr int kTickMilliseconds = 20;

    explicit CModalSteps(std::vector<std::function<bool()>> steps) : m_steps(std::move(steps))
    {
        StartOnce(kTickMilliseconds);
    }
    ~CModalSteps() override { Stop(); }
    void Notify() override
    {
        // A step that runs events itself must not be entered again from within.
        if (m_busy)
            return;
        m_busy = true;
        if (m_next < m_steps.size() && m_steps[m_next]())
            ++m_next;
        m_busy = false;
        if (!Finished())
            StartOnce(kTickMilliseconds);
    }
    bool Finished() const { return m_next == m_steps.size(); }

private:
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    bool m_busy = false;
};

inline const char* const kAliceAccount =
    "<account><tech>0</tech><name>alice</name><host>127.0.0.1</host><username>alice</username>"
    "<password>alicepw</password><context>127.0.0.1</context></account>";

// The phone model with the account "alice" over the stand-in engine, in a home
// folder of its own, its main window recording (and deleting ended calls).
// Made after the skin fixture has filled the engine table.
class CStandInPhone {
public:
    explicit CStandInPhone(const std::string& extraOptions = "")
    {
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", m_dir.Path().c_str(), 1);
        std::filesystem::create_directories(m_dir.Path() / ".KavrinQuorvel");
        std::ofstream(m_dir.Path() / ".KavrinQuorvel" / "Config.xml") << ConfigWithAccounts(kAliceAccount, extraOptions);
        EngineTableDouble::Instance().StandInAccounts(true);
        EngineTableDouble::Instance().Install(EngineApi());
        SetEngineTableFiller(&EngineTableDouble::Fill);
        phone = std::make_unique<CPhone>();
        phone->SetWindow(&window);
        phone->ApplyOptions();
    }
    ~CStandInPhone()
    {
        phone.reset();
        DetachEngine();
        SetEngineTableFiller(nullptr);
        EngineTableDouble::Instance().StandInAccounts(false);
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }
    // A call offered on the account, as the engine reports it; null when the phone showed none.
    CCall* Incoming(EngineHandle handle, const char* display, const char* number)
    {
        window.shown = nullptr;
        EngineTableDouble::Instance().Raise([=](CallManagerCallbacks* cb) {
            cb->OnIncomingCall(EngineTableDouble::kFirstUserHandle, handle, display, number, "sip:x@h", "alice", 0);
        });
        ProcessEngineEvents();
        return window.shown;
    }
    // The caller hangs up; the event waits for the next run of the engine's events.
    static void RaiseHangup(EngineHandle handle)
    {
        EngineTableDouble::Instance().Raise([=](CallManagerCallbacks* cb) { cb->OnCallHangup(handle, 16); });
    }

    RecordingPhoneWindow window;
    std::unique_ptr<CPhone> phone;

private:
    TempDir m_dir;
    std::string m_oldHome;
};

// The browser for the tests: a script that writes each argument it gets on a
// line of its own file; in place as the user's browser while the object lives.
class CLauncherStub {
public:
    CLauncherStub()
    {
        std::filesystem::path script = m_dir.Path() / "browser";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
                              << Opened().string() << ".part && mv " << Opened().string() << ".part "
                              << Opened().string() << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        SetRuntimeBrowser(true, wxString::FromUTF8(script.string().c_str()));
    }
    ~CLauncherStub() { SetRuntimeBrowser(false, wxString()); }
    // The arguments of the one launch, once it has written them all; empty before.
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> lines;
        std::ifstream in(Opened());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path Opened() const { return m_dir.Path() / "opened"; }

    TempDir m_dir;
};

// A skin of the test's own over the command table, bound by a skin manager as in
// the program (elements carried by events are checked against their window's
// tree), and optionally the phone model over the stand-in engine.
class DialogTest : public SkinTest {
protected:
    // For the fixtures' SetUp: the skin made of `body`, then the phone.
    void SetUpDialogs(const std::string& body, bool withPhone)
    {
        SkinTest::SetUp();
        REQUIRE_GUI_TOOLKIT();
        manager = std::make_unique<CSkinManager>();
        RegisterSkinCommands();
        ASSERT_TRUE(LoadSkin(body));
        if (withPhone)
            phone = std::make_unique<CStandInPhone>();
    }
    void TearDown() override
    {
        phone.reset();
        manager.reset();
        SkinTest::TearDown();
    }

    std::unique_ptr<CSkinManager> manager;
    std::unique_ptr<CStandInPhone> phone;
};
