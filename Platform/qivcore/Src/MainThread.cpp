#include "qivcore/threads.h"
#include "qivcore/TestControls.h"
#include "qivcore/debug.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>

namespace qivcore {
namespace threads {
namespace {

// Main-thread calls travel as window messages to a hidden message-only window of the registered
// thread, so whatever message pump that thread runs (the host's, a modal loop, a test's) runs
// them. The functions wait in a queue of ours; each message runs the oldest one, which keeps
// their order even when RunPendingMainThreadCalls has already run some of them.
constexpr UINT kRunCallMessage = WM_APP + 0x3A1;
constexpr UINT kCloseMessage = WM_APP + 0x3A2;
constexpr wchar_t kWindowClass[] = L"qivcoreMainThreadCallWindow";

struct MainThreadState {
    DWORD threadID = 0;
    HWND window = nullptr;
    std::mutex mutex;
    std::condition_variable progress;
    std::deque<std::pair<std::uint64_t, std::function<void()>>> calls;
    std::uint64_t nextSeq = 0;
    std::uint64_t running = UINT64_MAX; // sequence of the call being run, UINT64_MAX when none
    std::atomic<bool> alive{true};

    // Runs the oldest queued call; false when there was none.
    bool RunOne()
    {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (calls.empty())
                return false;
            running = calls.front().first;
            fn = std::move(calls.front().second);
            calls.pop_front();
        }
        try {
            fn();
        } catch (const std::exception& e) {
            debug::Trace(1, "qivcore", std::string("Main-thread call threw: ") + e.what() + "\r\n");
        } catch (...) {
            debug::Trace(1, "qivcore", "Main-thread call threw an unknown exception\r\n");
        }
        fn = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            running = UINT64_MAX;
        }
        progress.notify_all();
        return true;
    }

    bool DoneBefore(std::uint64_t target) const
    {
        const bool queued = !calls.empty() && calls.front().first < target;
        return !queued && !(running != UINT64_MAX && running < target);
    }
};

struct Registration {
    std::mutex mutex;
    std::shared_ptr<MainThreadState> state;
    std::shared_ptr<IAsyncExecutor> executor;
};

Registration& TheRegistration()
{
    static Registration* r = new Registration;
    return *r;
}

std::shared_ptr<MainThreadState> CurrentState()
{
    Registration& r = TheRegistration();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.state;
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

LRESULT CALLBACK MainThreadWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kRunCallMessage) {
        auto* state = reinterpret_cast<MainThreadState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Hold the state while the call runs: the call may unregister the main thread.
        std::shared_ptr<MainThreadState> current = CurrentState();
        if (state && current.get() == state)
            current->RunOne();
        return 0;
    }
    if (message == kCloseMessage) {
        DestroyWindow(window);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Enqueue(const std::shared_ptr<MainThreadState>& state, std::function<void()> fn)
{
    if (!state || !state->alive || !fn)
        return false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->calls.emplace_back(state->nextSeq++, std::move(fn));
    }
    if (!PostMessageW(state->window, kRunCallMessage, 0, 0))
        debug::Trace(1, "qivcore", "AsyncCallFromMainThread: PostMessage failed; the call waits for "
                                   "RunPendingMainThreadCalls\r\n");
    return true;
}

class MainThreadExecutor final : public IAsyncExecutor {
public:
    explicit MainThreadExecutor(std::weak_ptr<MainThreadState> state) : state_(std::move(state)) {}

    void Post(std::function<void()> fn, int) override
    {
        if (!Enqueue(state_.lock(), std::move(fn)))
            debug::Trace(2, "qivcore", "Main thread is no longer registered: call dropped\r\n");
    }
    void Stop() override {}
    void Wait() override { WaitUntil(std::chrono::steady_clock::time_point::max()); }
    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        return WaitUntil(std::chrono::steady_clock::now() + timeout);
    }
    bool IsCurrentThread() const override
    {
        auto s = state_.lock();
        return s && s->alive && s->threadID == ::GetCurrentThreadId();
    }
    bool IsStopped() const override
    {
        auto s = state_.lock();
        return !s || !s->alive;
    }
    std::string GetName() const override { return "MainThread"; }
    unsigned GetThreadCount() const override { return 1; }
    ThreadPriority GetPriority() const override { return kThreadPriorityNormal; }

private:
    bool WaitUntil(std::chrono::steady_clock::time_point deadline)
    {
        auto s = state_.lock();
        if (!s)
            return true;
        if (s->threadID == ::GetCurrentThreadId()) {
            while (s->RunOne()) {
            }
            return true;
        }
        std::unique_lock<std::mutex> lock(s->mutex);
        const std::uint64_t target = s->nextSeq;
        while (!s->DoneBefore(target)) {
            if (!s->alive)
                return false;
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            if (s->progress.wait_until(lock, std::min(slice, deadline)) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline)
                return s->DoneBefore(target);
        }
        return true;
    }

    std::weak_ptr<MainThreadState> state_;
};

void Retire(const std::shared_ptr<MainThreadState>& state)
{
    if (!state)
        return;
    state->alive = false;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->calls.clear();
    }
    state->progress.notify_all();
    if (state->window) {
        if (state->threadID == ::GetCurrentThreadId())
            DestroyWindow(state->window);
        else
            PostMessageW(state->window, kCloseMessage, 0, 0);
    }
}

} // namespace

void RegisterMainThread()
{
    static const ATOM atom = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MainThreadWindowProc;
        wc.hInstance = ThisModule();
        wc.lpszClassName = kWindowClass;
        return RegisterClassExW(&wc);
    }();
    if (!atom) {
        debug::Trace(1, "qivcore", "RegisterMainThread: window class not registered\r\n");
        return;
    }
    auto state = std::make_shared<MainThreadState>();
    state->threadID = ::GetCurrentThreadId();
    state->window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr);
    if (!state->window) {
        debug::Trace(1, "qivcore", "RegisterMainThread: hidden window not made\r\n");
        return;
    }
    SetWindowLongPtrW(state->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    std::shared_ptr<MainThreadState> old;
    {
        Registration& r = TheRegistration();
        std::lock_guard<std::mutex> lock(r.mutex);
        old = std::move(r.state);
        r.state = state;
        r.executor = std::make_shared<MainThreadExecutor>(state);
    }
    Retire(old);
}

void UnregisterMainThread()
{
    std::shared_ptr<MainThreadState> old;
    {
        Registration& r = TheRegistration();
        std::lock_guard<std::mutex> lock(r.mutex);
        old = std::move(r.state);
        r.executor.reset();
    }
    Retire(old);
}

bool CurrentThreadIsMainThread()
{
    auto s = CurrentState();
    return s && s->threadID == ::GetCurrentThreadId();
}

std::shared_ptr<IAsyncExecutor> GetRegisteredMainThread()
{
    Registration& r = TheRegistration();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.executor;
}

bool AsyncCallFromMainThread(std::function<void()> fn, int)
{
    if (Enqueue(CurrentState(), std::move(fn)))
        return true;
    debug::Trace(1, "qivcore", "AsyncCallFromMainThread: no main thread registered, call dropped\r\n");
    return false;
}

void RunPendingMainThreadCalls()
{
    auto s = CurrentState();
    if (!s || s->threadID != ::GetCurrentThreadId())
        return;
    // Only what is queued now: calls posted by these calls wait for the next round.
    std::uint64_t target;
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        target = s->nextSeq;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (s->calls.empty() || s->calls.front().first >= target)
                return;
        }
        s->RunOne();
    }
}

} // namespace threads

namespace testing {

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done && done())
            return true;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done && done())
                return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return done && done();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 10)), QS_ALLINPUT);
    }
}

void PumpMessagesFor(std::chrono::milliseconds duration)
{
    PumpMessagesUntil(nullptr, duration);
}

} // namespace testing
} // namespace qivcore
