// A filled engine table and a recording callback table, for tests that start the engine.
#pragma once

#include <gtest/gtest.h>

#include "api/call_manager_api.h"
#include "callback_recorder.h"

// Fills the table and installs the recorder; TearDown stops the engine when
// a test left it running and frees the callbacks.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts with the given ports (0 picks free ones); returns the start result.
    long Start(int sipPort = 0, int iaxPort = 0);

    CallManagerApi api{};
    CallManagerCallbacks* callbacks = nullptr;
};
