// The phone model over the stand-in engine (or the real one), in a home folder of the test's own, with a
// main window that records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/call.h"
#include "app/phone.h"
#include "app/phone_window.h"
#include "bindings/engine_table.h"
#include "engine_table_double.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"
#include "logged_lines.h"
#include "read_file.h"
#include "test_ports.h"

// Records every request as a text; ends calls the way the main window does
// (history record, removal from the model, deletion).
class RecordingPhoneWindow : public IPhoneWindow {
public:
    void SetDefaultAccount(const wxString& name) override { seen.push_back("SetDefaultAccount " + ToUtf8(name)); }
    void ShowIncomingCall(CCall* call, int value) override
    {
        seen.push_back("ShowIncomingCall " + ToUtf8(call->GetNumber()) + " " + std::to_string(value));
        shown = call;
    }
    void OnCallEnded(CCall* call) override
    {
        seen.push_back("OnCallEnded " + ToUtf8(call->GetNumber()) + " " + std::to_string(call->GetCause()));
        endedStates.push_back(call->GetState());
        CPhone* phone = GetPhone();
        auto* record = new CHistory;
        record->number = call->GetNumber();
        record->event = call->IsEstablished() ? kHistoryAnswered : kHistoryNotAnswered;
        phone->AddHistory(record);
        phone->RemoveCall(call);
        if (shown == call)
            shown = nullptr;
        delete call;
    }
    void UpdatePages() override { seen.push_back("UpdatePages"); }
    void RefreshContacts() override {}
    void AddHistory(CHistory* record) override
    {
        seen.push_back("AddHistory " + std::to_string(record->event) + " " + ToUtf8(record->number));
        GetPhone()->AddHistory(record);
    }
    void ShowError(const wxString& key) override { seen.push_back("ShowError " + ToUtf8(key)); }
    void SelectCall(CCall* call) override { seen.push_back("SelectCall " + ToUtf8(call->GetNumber())); }
    void OnFaxCall(CCall* call) override { seen.push_back("OnFaxCall " + ToUtf8(call->GetNumber())); }
    void OnUrlReceived(const wxString& url) override { seen.push_back("OnUrlReceived " + ToUtf8(url)); }
    void OnTransferRequest(CCall* call) override
    {
        seen.push_back("OnTransferRequest " + ToUtf8(call->GetNumber()));
        delete call;
    }
    void SaveContact(CPerson* person) override { seen.push_back("SaveContact " + ToUtf8(person->GetPhone())); }
    void FillContactPage() override { seen.push_back("FillContactPage"); }
    void RefreshStatus(bool force) override { seen.push_back("RefreshStatus " + std::to_string(force)); }
    void OnSignInFailed(int code) override { seen.push_back("OnSignInFailed " + std::to_string(code)); }
    ContactPrompt PromptAddContact(const wxString& key) override
    {
        seen.push_back("PromptAddContact " + ToUtf8(key));
        return promptAnswer;
    }

    std::vector<std::string> seen;
    std::vector<long> endedStates;
    ContactPrompt promptAnswer = ContactPrompt::kNoPrompt;
    CCall* shown = nullptr;
};

// A Config.xml with the debug log on and the accounts given as XML.
inline std::string ConfigWithAccounts(const std::string& accounts, const std::string& extra = "")
{
    std::string stun = extra.find("<stun_options>") == std::string::npos
                           ? "<stun_options><use_stun>0</use_stun></stun_options>"
                           : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<options><diagnostics><enable_debug_log>1</enable_debug_log>"
           "</diagnostics>" +
           stun + extra + "<accounts>" + accounts + "</accounts></options>\n";
}

// HOME is the test's folder; its settings folder holds the files a test writes before MakePhone.
class PhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", dir.Path().c_str(), 1);
        settings = dir.Path() / ".KavrinQuorvel";
        std::filesystem::create_directories(settings);
        m_logged = std::make_unique<LoggedLines>();
    }
    void TearDown() override
    {
        phone.reset();
        DetachEngine();
        SetEngineTableFiller(nullptr);
        EngineTableDouble::Instance().StandInAccounts(false);
        m_logged.reset();
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }

    // The stand-in engine with its account and call slots.
    void UseStandIn()
    {
        EngineTableDouble::Instance().StandInAccounts(true);
        EngineTableDouble::Instance().Install(EngineApi());
        SetEngineTableFiller(&EngineTableDouble::Fill);
    }
    void WriteSettingsFile(const std::string& name, const std::string& text)
    {
        std::ofstream(settings / name) << text;
    }
    std::string ReadSettingsFile(const std::string& name)
    {
        return ReadFile(settings / name);
    }
    bool HasSettingsFile(const std::string& name) { return std::filesystem::exists(settings / name); }
    void MakePhone()
    {
        phone = std::make_unique<CPhone>();
        phone->SetWindow(&window);
    }
    // The phone over the stand-in engine with the accounts given, and a call dialled on it.
    CCall* DialWith(const std::string& accounts)
    {
        WriteSettingsFile("Config.xml", ConfigWithAccounts(accounts));
        UseStandIn();
        MakePhone();
        phone->ApplyOptions();
        return phone->CreateCall(nullptr, "555", "");
    }
    // The lines logged since SetUp, and their count that equal `line`.
    std::vector<std::string> Lines() const { return m_logged->Lines(); }
    size_t CountLogged(const std::string& line) const { return m_logged->Count(line); }
    bool Logged(const std::string& line) const { return CountLogged(line) > 0; }
    void ClearLines() { m_logged->Clear(); }
    std::vector<std::string> Slots(const std::vector<std::string>& only = {})
    {
        return EngineTableDouble::Instance().Texts(only);
    }
    // Runs the event pump until `done` holds; false after `limit`.
    static bool PumpEngineUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
    {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            ProcessEngineEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Runs one engine event through the pump.
    void Deliver(std::function<void(CallManagerCallbacks*)> event)
    {
        EngineTableDouble::Instance().Raise(std::move(event));
        ProcessEngineEvents();
    }

    TempDir dir;
    std::filesystem::path settings;
    RecordingPhoneWindow window;
    std::unique_ptr<CPhone> phone;

private:
    std::string m_oldHome;
    std::unique_ptr<LoggedLines> m_logged;
};

