// The phone model over the stand-in engine together with a skin held in memory, for the parts of the main
// window that show calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/line_manager.h"
#include "phone_fixture.h"
#include "skin_fixture.h"

// Records what switching lines asks of the main window.
class RecordingSwitcher : public ICallSwitcher {
public:
    void HoldForSwitch(CCall* call) override { seen.push_back("HoldForSwitch " + Number(call)); }
    void SelectCall(CCall* call) override { seen.push_back("SelectCall " + Number(call)); }
    static std::string Number(CCall* call) { return call ? ToUtf8(call->GetNumber()) : "none"; }

    std::vector<std::string> seen;
};

class CallPagesTest : public PhoneTest {
protected:
    void SetUp() override
    {
        PhoneTest::SetUp();
        SetCoordinateScale(kUnscaled, kUnscaled);
        skin = std::make_unique<CMemorySkin>();
        UseStandIn();
        MakePhone();
    }
    void TearDown() override
    {
        phone.reset();
        skin.reset();
        PhoneTest::TearDown();
    }
    bool LoadSkin(const std::string& body) { return skin->LoadText("<Skin>" + body + "</Skin>"); }
    // A call in a line slot (the model owns it from here on).
    CCall* LineCall(const char* number)
    {
        return phone->AddLineCall(new CCall(nullptr, nullptr, nullptr, number, "", "", ""));
    }

    std::unique_ptr<CMemorySkin> skin;
};
