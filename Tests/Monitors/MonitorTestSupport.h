#pragma once
// Shared pieces of the monitor and full-screen window tests: the test's main thread as the core
// library's main thread, a recorder of broadcast messages, and plain windows to ask about.
#include "Vistrel/FullScreenDisplays.h"

#include "qivcore/TestControls.h"
#include "qivcore/classref.h"
#include "qivcore/messaging.h"
#include "qivcore/threads.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VTLTest {

using namespace std::chrono_literals;

// Registers the thread that runs the tests as the main thread; tests pump it while they wait.
inline void RegisterTestMainThread()
{
    static const bool registered = [] {
        qivcore::threads::RegisterMainThread();
        return true;
    }();
    (void)registered;
}

struct RecordedMessage {
    qivcore::messaging::MessageID id = 0;
    std::shared_ptr<qivcore::messaging::Message> message;
    DWORD thread = 0;
};

// Keeps a copy of every message broadcast on a station, with the thread it arrived on.
class MessageRecorder : public qivcore::messaging::ISafeListener {
public:
    static std::shared_ptr<MessageRecorder> Listen(const qivcore::utility::ImmutableString& station)
    {
        auto recorder = std::make_shared<MessageRecorder>();
        recorder->station_ = station;
        qivcore::messaging::AddListener(station, qivcore::classref::InterfaceRef<qivcore::messaging::ISafeListener>(recorder));
        return recorder;
    }
    ~MessageRecorder() override = default;

    void Stop()
    {
        qivcore::messaging::RemoveListener(
            station_, qivcore::classref::InterfaceRef<qivcore::messaging::ISafeListener>(static_cast<ISafeListener*>(this)));
    }

    void* QueryInterface(const qivcore::classref::ClassID& id) override
    {
        return id == qivcore::messaging::ISafeListener::kInterfaceID ? static_cast<ISafeListener*>(this) : nullptr;
    }
    void Dispatch(const qivcore::messaging::Message& message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({message.GetMessageID(), message.Clone(), GetCurrentThreadId()});
    }

    std::vector<RecordedMessage> Messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
    qivcore::utility::ImmutableString station_;
};

// A plain top-level popup window at a desktop rectangle, destroyed with the object.
class TestWindow {
public:
    TestWindow(int left, int top, int width, int height, DWORD style = WS_POPUP)
    {
        window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"VistrelTestWindow", style, left, top, width, height,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow()
    {
        if (window_)
            DestroyWindow(window_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

inline RECT WindowRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

inline std::wstring ClassNameOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

inline std::wstring TitleOf(HWND window)
{
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    return title;
}

// Traces of one category written since the last clear, texts only.
inline std::vector<std::string> TraceTexts(const std::string& category, int level)
{
    std::vector<std::string> texts;
    for (const auto& t : qivcore::testing::GetTraces()) {
        if (t.category == category && t.level == level)
            texts.push_back(t.text);
    }
    return texts;
}

} // namespace VTLTest
