#pragma once
#include "DirectX/Device/DirectXContext.h"

#include "qivcore/dictionary.h"
#include "qivcore/messaging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VTLTest {

// The Vistrel traces since the fixture began, each text as it was traced.
std::vector<std::string> VistrelTraces();
int CountTraces(const std::string& text);
int CountTracesStartingWith(const std::string& prefix);
// The first Vistrel trace that begins with prefix, or "".
std::string FindTrace(const std::string& prefix);

// The trails left with this checkpoint name, oldest first.
std::vector<qivcore::utility::Dictionary> TrailsNamed(const std::string& checkpointName);
std::string TrailString(const qivcore::utility::Dictionary& trail, const char* key);

// Runs a message pump on this thread until done answers true or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Makes the test's thread the process's main thread for the fixture's life.
class MainThreadScope {
public:
    MainThreadScope();
    ~MainThreadScope();
};

// Records the DirectX messages as they arrive: which, on which thread, and what the test's
// probe saw at that moment.
class MessageRecorder {
public:
    struct Received {
        std::uint32_t id = 0;
        bool onMainThread = false;
        bool probe = false;
    };
    explicit MessageRecorder(std::function<bool()> probe = {});
    ~MessageRecorder();
    std::vector<Received> Messages() const;
    int Count(std::uint32_t id) const;

private:
    std::function<bool()> probe_;
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
    qivcore::messaging::ListenerID listener_ = 0;
};

// The GPU foundation library started with its DirectX compute devices, and analytics available;
// every Vistrel trace is kept. The context is released at the end.
class DirectXContextTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the GPU foundation library (done by SetUp unless startKestrum is false).
    void StartKestrum();

    bool startKestrum = true;

private:
    bool kestrumStarted_ = false;
};

// A plain thread that is joined when the object goes.
class Worker {
public:
    explicit Worker(std::function<void()> body) : thread_([this, body] { body(); done_ = true; }) {}
    ~Worker()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool Done() const { return done_; }
    void Join() { thread_.join(); }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

} // namespace VTLTest
