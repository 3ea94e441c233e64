// The binding over the stand-in engine: the toolkit up, the table filled by the stand-in, the test's log lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/engine_table.h"
#include "bindings/wrapper_imp.h"
#include "engine_table_double.h"
#include "foundation/debug_log.h"
#include "foundation/utf8.h"
#include "gui_test_support.h"

// Skips without a display. The engine is detached when the test ends.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_GUI_TOOLKIT();
        EngineTableDouble::Instance().Install(EngineApi());
        SetEngineTableFiller(&EngineTableDouble::Fill);
        SetLogObserver([this](const wxString& text, int level) {
            logLines.push_back(std::to_string(level) + " " + ToUtf8(text));
        });
    }
    void TearDown() override
    {
        DetachEngine();
        SetEngineTableFiller(nullptr);
        SetLogObserver(nullptr);
    }

    CDebugLog log{kLogDetail};
    std::vector<std::string> logLines;
};
