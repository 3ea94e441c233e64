// A small settings section and list used by the persistence tests, and a home folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bindings/engine_table.h"
#include "engine_table_double.h"
#include "foundation/debug_log.h"
#include "foundation/persistent.h"
#include "foundation/property_array.h"
#include "foundation/property_exchange.h"
#include "read_file.h"
#include "test_ports.h"

// One key of every kind, with defaults that differ from the construction values.
class TestSection : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override
    {
        ExchangeLong(scale, bag, "scale", save, 1000);
        ExchangeBool(enabled, bag, "enabled", save, true);
        ExchangeString(name, bag, "name", save, "default name");
        ExchangeEncryptedString(password, bag, "password", save, "");
        ExchangeDate(when, bag, "when", save);
        CPersistent::Exchange(bag, save);
    }
    TSetting<long> scale{7};
    TSetting<bool> enabled{false};
    TSetting<wxString> name{wxString("constructed")};
    TPasswordSetting password;
    wxDateTime when;
};

class TestItem : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeString(value, bag, "value", save, ""); }
    TSetting<wxString> value;
};

class TestList : public TPropertyArray<TestItem> {
public:
    explicit TestList(size_t maximum = kUnbounded) : m_maximum(maximum) {}
    void Exchange(CPropertyBag& bag, bool save) override { ExchangeItems(bag, "item", save, m_maximum); }

private:
    size_t m_maximum;
};

// The root of the test files: a section and a list.
class TestRoot : public CPersistent {
public:
    void Exchange(CPropertyBag& bag, bool save) override
    {
        section.ExchangeChild(bag, "section", save);
        if (!save)
            list.Clear();
        list.ExchangeChild(bag, "list", save);
    }
    TestSection section;
    TestList list;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The engine table filled (its crypto entries need no started engine), a home
// folder in a temporary folder, and the log lines of the test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EngineApi().version = CM_API_VERSION;
        ASSERT_EQ(FillCallManagerApi(&EngineApi()), 0);
        const char* home = std::getenv("HOME");
        m_oldHome = home ? home : "";
        ::setenv("HOME", dir.Path().c_str(), 1);
        SetLogObserver([this](const wxString& text, int level) {
            lines.push_back(std::to_string(level) + " " + std::string(text.utf8_str()));
        });
    }
    void TearDown() override
    {
        SetLogObserver(nullptr);
        ::setenv("HOME", m_oldHome.c_str(), 1);
    }

    TempDir dir;
    CDebugLog log{kLogDetail};
    std::vector<std::string> lines;

private:
    std::string m_oldHome;
};

// The same with the stand-in engine started behind the table, for tests that
// look at the slot calls settings and contacts make.
class SettingsWithEngineDouble : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        EngineTableDouble::Instance().Install(EngineApi());
        ASSERT_EQ(EngineApi().InitializeLibrary(nullptr, 5060, 4569), 0);
        EngineTableDouble::Instance().ClearCalls();
    }
    void TearDown() override
    {
        EngineTableDouble::Instance().Reset();
        SettingsTest::TearDown();
    }
    // The slot calls so far as "Slot(a, b)", optionally only those named.
    std::vector<std::string> Slots(const std::vector<std::string>& only = {})
    {
        return EngineTableDouble::Instance().Texts(only);
    }
};

// Fills the table from the engine once per process (its crypto entries need
// no started engine): fuzz targets and benchmarks that store passwords.
inline void FillEngineTableOnce()
{
    static bool filled = [] {
        EngineApi().version = CM_API_VERSION;
        return FillCallManagerApi(&EngineApi()) == 0;
    }();
    (void)filled;
}
