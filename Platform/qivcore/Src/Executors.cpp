#include "qivcore/threads.h"
#include "qivcore/TestControls.h"
#include "qivcore/debug.h"
#include "qivcore/string.h"

#include <windows.h>
#include <process.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <set>
#include <thread>
#include <vector>

namespace qivcore {
namespace threads {
namespace {

// Names the calling OS thread (its thread description; looked up at run time, as older systems
// lack it).
void SetCurrentThreadName(const std::string& name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static SetDescription set = [] {
        HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
        FARPROC p = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        if (!p) {
            kernel = GetModuleHandleW(L"kernel32.dll");
            p = kernel ? GetProcAddress(kernel, "SetThreadDescription") : nullptr;
        }
        return reinterpret_cast<SetDescription>(reinterpret_cast<void*>(p));
    }();
    if (set)
        set(GetCurrentThread(), string::StdToUTF16String(name).c_str());
}

int ToWin32Priority(int level)
{
    switch (level) {
    case kThreadPriorityIdle: return THREAD_PRIORITY_IDLE;
    case kThreadPriorityLowest: return THREAD_PRIORITY_LOWEST;
    case kThreadPriorityBelowNormal: return THREAD_PRIORITY_BELOW_NORMAL;
    case kThreadPriorityNormal: return THREAD_PRIORITY_NORMAL;
    case kThreadPriorityAboveNormal: return THREAD_PRIORITY_ABOVE_NORMAL;
    case kThreadPriorityHighest: return THREAD_PRIORITY_HIGHEST;
    case kThreadPriorityTimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return level < 0 ? THREAD_PRIORITY_IDLE : THREAD_PRIORITY_TIME_CRITICAL;
    }
}

// Queue bookkeeping shared by the executors: each posted task gets a sequence number, so that a
// wait can tell when everything posted before it has finished (tasks may finish out of order on
// several threads).
struct Task {
    std::uint64_t seq;
    std::function<void()> fn;
};

struct WorkQueue {
    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable progress;
    std::deque<Task> queue;
    std::multiset<std::uint64_t> running;
    std::uint64_t nextSeq = 0;
    bool stopping = false;

    // Under mutex: whether every task numbered below target has finished.
    bool DoneBefore(std::uint64_t target) const
    {
        const bool queued = !queue.empty() && queue.front().seq < target;
        const bool active = !running.empty() && *running.begin() < target;
        return !queued && !active;
    }
};

void RunTask(const std::function<void()>& fn, const std::string& executorName)
{
    try {
        fn();
    } catch (const std::exception& e) {
        debug::Trace(1, "qivcore", "Executor " + executorName + ": task threw: " + e.what() + "\r\n");
    } catch (...) {
        debug::Trace(1, "qivcore", "Executor " + executorName + ": task threw an unknown exception\r\n");
    }
}

// ---- Threaded executor ------------------------------------------------------------------------

struct ThreadedState {
    std::string name;
    unsigned threadCount = 1;
    ThreadPriority priority = kThreadPriorityNormal;
    std::function<void()> start;
    std::function<void()> end;

    WorkQueue work;
    std::vector<HANDLE> threads;
    std::vector<std::uint32_t> threadIDs; // guarded by work.mutex
    unsigned exited = 0;                  // guarded by work.mutex
    std::atomic<bool> facadeAlive{true};
};

thread_local const ThreadedState* t_currentThreaded = nullptr;

struct LiveExecutors {
    std::mutex mutex;
    std::vector<std::weak_ptr<ThreadedState>> states;
};

LiveExecutors& Live()
{
    static LiveExecutors* live = new LiveExecutors;
    return *live;
}

struct ThreadStart {
    std::shared_ptr<ThreadedState> state;
};

unsigned __stdcall ThreadMain(void* arg)
{
    std::shared_ptr<ThreadedState> state = static_cast<ThreadStart*>(arg)->state;
    delete static_cast<ThreadStart*>(arg);
    t_currentThreaded = state.get();
    SetCurrentThreadName(state->name);
    SetThreadPriority(GetCurrentThread(), ToWin32Priority(state->priority));
    {
        std::lock_guard<std::mutex> lock(state->work.mutex);
        state->threadIDs.push_back(GetCurrentThreadId());
    }
    if (state->start)
        RunTask(state->start, state->name);
    WorkQueue& w = state->work;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            w.workAvailable.wait(lock, [&] { return !w.queue.empty() || w.stopping; });
            if (w.queue.empty())
                break; // stopping and drained
            task = std::move(w.queue.front());
            w.queue.pop_front();
            w.running.insert(task.seq);
        }
        RunTask(task.fn, state->name);
        task.fn = nullptr; // release what the task captured before reporting it done
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.running.erase(w.running.find(task.seq));
        }
        w.progress.notify_all();
    }
    if (state->end)
        RunTask(state->end, state->name);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        ++state->exited;
    }
    w.progress.notify_all();
    t_currentThreaded = nullptr;
    return 0;
}

class ThreadedExecutor final : public IAsyncExecutor {
public:
    explicit ThreadedExecutor(std::shared_ptr<ThreadedState> state, const ThreadAttributes& attributes)
        : state_(std::move(state))
    {
        for (unsigned i = 0; i < state_->threadCount; ++i) {
            auto* start = new ThreadStart{state_};
            const uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(attributes.stackSize), &ThreadMain,
                                               start, 0, nullptr);
            if (h == 0) {
                delete start;
                debug::Trace(1, "qivcore", "Executor " + state_->name + ": could not start a thread\r\n");
                continue;
            }
            state_->threads.push_back(reinterpret_cast<HANDLE>(h));
        }
    }

    ~ThreadedExecutor() override
    {
        state_->facadeAlive = false;
        Stop();
        if (t_currentThreaded == state_.get()) {
            // Released by one of its own tasks: the threads finish on their own.
            for (HANDLE h : state_->threads)
                CloseHandle(h);
            state_->threads.clear();
            return;
        }
        JoinThreads();
    }

    void Post(std::function<void()> fn, int) override
    {
        if (!fn)
            return;
        WorkQueue& w = state_->work;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.stopping) {
                debug::Trace(2, "qivcore", "Executor " + state_->name + ": work posted after stop was dropped\r\n");
                return;
            }
            w.queue.push_back(Task{w.nextSeq++, std::move(fn)});
        }
        w.workAvailable.notify_one();
    }

    void Stop() override
    {
        WorkQueue& w = state_->work;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            w.stopping = true;
        }
        w.workAvailable.notify_all();
    }

    void Wait() override { WaitUntil(std::chrono::steady_clock::time_point::max()); }

    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        return WaitUntil(std::chrono::steady_clock::now() + timeout);
    }

    bool IsCurrentThread() const override { return t_currentThreaded == state_.get(); }
    bool IsStopped() const override
    {
        std::lock_guard<std::mutex> lock(state_->work.mutex);
        return state_->work.stopping;
    }
    std::string GetName() const override { return state_->name; }
    unsigned GetThreadCount() const override { return state_->threadCount; }
    ThreadPriority GetPriority() const override { return state_->priority; }

private:
    bool WaitUntil(std::chrono::steady_clock::time_point deadline)
    {
        if (IsCurrentThread()) {
            debug::Trace(2, "qivcore", "Executor " + state_->name + ": wait on its own thread returns at once\r\n");
            return false;
        }
        WorkQueue& w = state_->work;
        std::unique_lock<std::mutex> lock(w.mutex);
        const std::uint64_t target = w.nextSeq;
        auto done = [&] {
            if (!w.DoneBefore(target))
                return false;
            // After a stop, also wait for the threads to end.
            return !w.stopping || state_->exited >= state_->threads.size();
        };
        while (!done()) {
            if (deadline == std::chrono::steady_clock::time_point::max())
                w.progress.wait_for(lock, std::chrono::milliseconds(100));
            else if (w.progress.wait_until(lock, deadline) == std::cv_status::timeout)
                return done();
        }
        return true;
    }

    void JoinThreads()
    {
        for (HANDLE h : state_->threads) {
            WaitForSingleObject(h, INFINITE);
            CloseHandle(h);
        }
        state_->threads.clear();
    }

    std::shared_ptr<ThreadedState> state_;
};

// ---- Sub-executor -----------------------------------------------------------------------------

struct SubState : std::enable_shared_from_this<SubState> {
    std::weak_ptr<IAsyncExecutor> parent;
    std::string name;
    unsigned maxConcurrency = 1;
    WorkQueue work;
    unsigned active = 0; // tasks handed to the parent, guarded by work.mutex

    void Pump();
};

thread_local std::vector<const SubState*>* t_subStack = nullptr;

void SubState::Pump()
{
    std::shared_ptr<IAsyncExecutor> p = parent.lock();
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(work.mutex);
            if (work.queue.empty() || active >= maxConcurrency)
                return;
            task = std::move(work.queue.front());
            work.queue.pop_front();
            work.running.insert(task.seq);
            ++active;
        }
        std::shared_ptr<SubState> self = shared_from_this();
        auto finish = [self](std::uint64_t seq) {
            {
                std::lock_guard<std::mutex> lock(self->work.mutex);
                self->work.running.erase(self->work.running.find(seq));
                --self->active;
            }
            self->work.progress.notify_all();
            self->Pump();
        };
        if (!p || p->IsStopped()) {
            debug::Trace(2, "qivcore", "Sub-executor " + name + ": parent is gone, task dropped\r\n");
            finish(task.seq);
            return;
        }
        const std::uint64_t seq = task.seq;
        auto fn = std::make_shared<std::function<void()>>(std::move(task.fn));
        p->Post([self, fn, seq, finish] {
            if (!t_subStack)
                t_subStack = new std::vector<const SubState*>;
            t_subStack->push_back(self.get());
            RunTask(*fn, self->name);
            *fn = nullptr;
            t_subStack->pop_back();
            finish(seq);
        }, 0);
    }
}

class SubExecutor final : public IAsyncExecutor {
public:
    explicit SubExecutor(std::shared_ptr<SubState> state) : state_(std::move(state)) {}
    ~SubExecutor() override { Stop(); }

    void Post(std::function<void()> fn, int) override
    {
        if (!fn)
            return;
        {
            std::lock_guard<std::mutex> lock(state_->work.mutex);
            if (state_->work.stopping)
                return;
            state_->work.queue.push_back(Task{state_->work.nextSeq++, std::move(fn)});
        }
        state_->Pump();
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(state_->work.mutex);
        state_->work.stopping = true;
    }
    void Wait() override { WaitUntil(std::chrono::steady_clock::time_point::max()); }
    bool WaitFor(std::chrono::milliseconds timeout) override
    {
        return WaitUntil(std::chrono::steady_clock::now() + timeout);
    }
    bool IsCurrentThread() const override
    {
        if (!t_subStack)
            return false;
        return std::find(t_subStack->begin(), t_subStack->end(), state_.get()) != t_subStack->end();
    }
    bool IsStopped() const override
    {
        std::lock_guard<std::mutex> lock(state_->work.mutex);
        return state_->work.stopping;
    }
    std::string GetName() const override { return state_->name; }
    unsigned GetThreadCount() const override { return state_->maxConcurrency; }
    ThreadPriority GetPriority() const override
    {
        auto p = state_->parent.lock();
        return p ? p->GetPriority() : kThreadPriorityNormal;
    }

private:
    bool WaitUntil(std::chrono::steady_clock::time_point deadline)
    {
        if (IsCurrentThread())
            return false;
        WorkQueue& w = state_->work;
        std::unique_lock<std::mutex> lock(w.mutex);
        const std::uint64_t target = w.nextSeq;
        while (!w.DoneBefore(target)) {
            if (deadline == std::chrono::steady_clock::time_point::max())
                w.progress.wait_for(lock, std::chrono::milliseconds(100));
            else if (w.progress.wait_until(lock, deadline) == std::cv_status::timeout)
                return w.DoneBefore(target);
        }
        return true;
    }

    std::shared_ptr<SubState> state_;
};

} // namespace

std::shared_ptr<IAsyncExecutor> CreateAsyncThreadedExecutor(const std::string& name, unsigned threadCount,
                                                            ThreadPriority priority, std::function<void()> start,
                                                            std::function<void()> end,
                                                            const ThreadAttributes& attributes)
{
    auto state = std::make_shared<ThreadedState>();
    state->name = name;
    state->threadCount = threadCount == 0 ? 1 : threadCount;
    state->priority = priority;
    state->start = std::move(start);
    state->end = std::move(end);
    {
        LiveExecutors& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.states.erase(std::remove_if(live.states.begin(), live.states.end(),
                                         [](const std::weak_ptr<ThreadedState>& w) {
                                             auto s = w.lock();
                                             return !s || !s->facadeAlive;
                                         }),
                          live.states.end());
        live.states.push_back(state);
    }
    return std::make_shared<ThreadedExecutor>(state, attributes);
}

std::shared_ptr<IAsyncExecutor> CreateCPUBoundExecutor()
{
    static auto* executor = new std::shared_ptr<IAsyncExecutor>(CreateAsyncThreadedExecutor(
        "CPUBound", std::max(2u, std::thread::hardware_concurrency()), kThreadPriorityNormal));
    return *executor;
}

std::shared_ptr<IAsyncExecutor> CreatePreTerminationExecutor()
{
    static auto* executor =
        new std::shared_ptr<IAsyncExecutor>(CreateAsyncThreadedExecutor("PreTermination", 2, kThreadPriorityNormal));
    return *executor;
}

std::shared_ptr<IAsyncExecutor> CreateSubExecutor(const std::shared_ptr<IAsyncExecutor>& parent, int maxConcurrency)
{
    if (!parent)
        return nullptr;
    auto state = std::make_shared<SubState>();
    state->parent = parent;
    state->name = parent->GetName() + ".Sub";
    state->maxConcurrency = maxConcurrency < 0 ? std::max(1u, parent->GetThreadCount())
                                               : static_cast<unsigned>(std::max(1, maxConcurrency));
    return std::make_shared<SubExecutor>(state);
}

void CallAsync(const std::shared_ptr<IAsyncExecutor>& executor, std::function<void()> fn)
{
    if (executor)
        executor->Post(std::move(fn), 0);
}

std::uint32_t GetCurrentThreadID()
{
    return ::GetCurrentThreadId();
}

std::uint32_t GetCurrentProcessID()
{
    return ::GetCurrentProcessId();
}

} // namespace threads

namespace testing {

std::vector<ExecutorInfo> GetLiveExecutors()
{
    std::vector<ExecutorInfo> out;
    auto& live = threads::Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (const auto& weak : live.states) {
        auto s = weak.lock();
        if (!s || !s->facadeAlive)
            continue;
        ExecutorInfo info;
        info.name = s->name;
        info.threadCount = s->threadCount;
        info.priority = s->priority;
        {
            std::lock_guard<std::mutex> wl(s->work.mutex);
            info.threadIDs = s->threadIDs;
        }
        out.push_back(std::move(info));
    }
    return out;
}

std::string GetThreadName(std::uint32_t threadID)
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    HMODULE kernel = GetModuleHandleW(L"kernelbase.dll");
    FARPROC p = kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
    if (!p) {
        kernel = GetModuleHandleW(L"kernel32.dll");
        p = kernel ? GetProcAddress(kernel, "GetThreadDescription") : nullptr;
    }
    auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(p));
    if (!get)
        return std::string();
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadID);
    if (!h)
        return std::string();
    PWSTR text = nullptr;
    std::string name;
    if (SUCCEEDED(get(h, &text)) && text) {
        name = string::UTF16toStdString(text);
        LocalFree(text);
    }
    CloseHandle(h);
    return name;
}

int GetThreadOSPriority(std::uint32_t threadID)
{
    HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadID);
    if (!h)
        return INT_MIN;
    const int priority = GetThreadPriority(h);
    CloseHandle(h);
    return priority == THREAD_PRIORITY_ERROR_RETURN ? INT_MIN : priority;
}

} // namespace testing
} // namespace qivcore
