/*
 * Gives the DirectX context tests a known starting state and ways to see what the context did. The
 * fixture clears the traces and trails and sets the switches of the other libraries before it
 * starts the GPU library, then releases the context before it stops that library. The trace and
 * trail helpers read the process-wide records kept by qivcore, so their answers cover what was
 * recorded since the last clear. The message recorder keeps its own list behind a mutex, which a
 * test may read while messages still arrive.
 */
#include "ContextTestSupport.h"

#include "DirectX/Device/DirectXContextMessages.h"

#include "Kestrum/Kestrum.h"
#include "Kestrum/TestControls.h"
#include "Mervane/TestControls.h"
#include "Tallyon/TestControls.h"

#include "qivcore/TestControls.h"
#include "qivcore/debug.h"
#include "qivcore/threads.h"

#include <cstdlib>

namespace VTLTest {

std::vector<std::string> VistrelTraces()
{
    std::vector<std::string> texts;
    for (const auto& record : qivcore::testing::GetTraces())
        if (record.category == "Vistrel")
            texts.push_back(record.text);
    return texts;
}

int CountTraces(const std::string& text)
{
    int count = 0;
    for (const auto& t : VistrelTraces())
        count += t == text;
    return count;
}

// rfind with start position 0 can match only at the beginning, so this tests for a prefix without
// searching the whole text. An empty prefix counts every Vistrel trace.
int CountTracesStartingWith(const std::string& prefix)
{
    int count = 0;
    for (const auto& t : VistrelTraces())
        count += t.rfind(prefix, 0) == 0;
    return count;
}

std::string FindTrace(const std::string& prefix)
{
    for (const auto& t : VistrelTraces())
        if (t.rfind(prefix, 0) == 0)
            return t;
    return {};
}

std::vector<qivcore::utility::Dictionary> TrailsNamed(const std::string& checkpointName)
{
    std::vector<qivcore::utility::Dictionary> trails;
    for (const auto& record : qivcore::testing::GetTrails())
        if (TrailString(record.trail, qivcore::debug::murlo::kCheckpointName) == checkpointName)
            trails.push_back(record.trail);
    return trails;
}

// A missing key and an empty value both read as "". TrailsNamed("") would therefore also return
// trails that carry no checkpoint name.
std::string TrailString(const qivcore::utility::Dictionary& trail, const char* key)
{
    const qivcore::utility::DictionaryValue* value = trail.Find(qivcore::utility::ImmutableString::Create(key));
    return value ? value->ToString() : std::string();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    return qivcore::testing::PumpMessagesUntil(done, timeout);
}

MainThreadScope::MainThreadScope()
{
    qivcore::threads::RegisterMainThread();
}

MainThreadScope::~MainThreadScope()
{
    qivcore::threads::UnregisterMainThread();
}

MessageRecorder::MessageRecorder(std::function<bool()> probe) : probe_(std::move(probe))
{
    listener_ = qivcore::messaging::AddListener(VTL::GetDirectXMessageStationID(),
                                                [this](const qivcore::messaging::Message& message) {
                                                    Received received;
                                                    received.id = message.GetMessageID();
                                                    received.onMainThread = qivcore::threads::CurrentThreadIsMainThread();
                                                    // The probe runs before the lock is taken, so it may
                                                    // itself call Messages() or Count(); under the
                                                    // non-recursive mutex that would deadlock.
                                                    received.probe = probe_ ? probe_() : false;
                                                    std::lock_guard<std::mutex> lock(mutex_);
                                                    messages_.push_back(received);
                                                });
}

MessageRecorder::~MessageRecorder()
{
    qivcore::messaging::RemoveListener(listener_);
}

std::vector<MessageRecorder::Received> MessageRecorder::Messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

int MessageRecorder::Count(std::uint32_t id) const
{
    int count = 0;
    // Messages() takes the lock and returns a copy, so Count must not lock mutex_ itself.
    for (const auto& m : Messages())
        count += m.id == id;
    return count;
}

void DirectXContextTest::SetUp()
{
    qivcore::testing::ClearDebugDatabase();
    qivcore::testing::SetTraceLevel("Vistrel", 10);
    // VTL_TRACE_ECHO=1 also writes the traces to stderr, for following a run under Wine.
    qivcore::testing::SetTraceEcho(std::getenv("VTL_TRACE_ECHO") != nullptr);
    qivcore::testing::ClearTraces();
    qivcore::testing::ClearTrails();
    qivcore::testing::CompleteInitializer("Tallyon::Available", true);
    Tallyon::testing::ClearAnalyticsCalls();
    MVN::testing::SetGPUAccelerationAvailable(true);
    KSM::testing::SetDebugLayerEnabled(false);
    // A failed initialisation of an earlier test stays recorded for the whole process.
    VTL::DirectXContext::ResetLastInitializeResultForTesting();
    // Read once, at the end of SetUp: a fixture that wants the library left alone must set
    // startKestrum to false before SetUp runs, for example in its constructor.
    if (startKestrum)
        StartKestrum();
}

void DirectXContextTest::StartKestrum()
{
    // A second call does nothing, so TearDown's single Terminate matches a single Initialize.
    if (kestrumStarted_)
        return;
    KSM::Initialize(false, false, false, false, true, KSM::KernelLoadAction(0), nullptr, nullptr, nullptr);
    kestrumStarted_ = true;
}

void DirectXContextTest::TearDown()
{
    // The context goes first, while the GPU library is still running; Terminate comes after it.
    VTL::DirectXContext::ReleaseInstance();
    VTL::DirectXContext::SetShaderFolderForTesting(L"");
    if (kestrumStarted_)
        KSM::Terminate();
    kestrumStarted_ = false;
    MVN::testing::SetGPUAccelerationAvailable(true);
    qivcore::testing::ClearDebugDatabase();
}

} // namespace VTLTest
