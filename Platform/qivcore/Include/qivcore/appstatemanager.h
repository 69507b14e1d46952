#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "qivcore/nullptrexception.h"
#include "qivcore/typename.h"

namespace qivcore {
namespace appstatemanager {

// The application moves through numbered states, only forwards; state 9 is the end of the
// application (objects that must not outlive it are destroyed then).
constexpr int kAppStateTerminating = 8;
constexpr int kAppStateTerminated = 9;

bool HasReachedAppStateAlready(int state);
int GetCurrentAppState();
// True once the application has begun to terminate (state 8 reached).
bool WillTerminate();
// Moves the application to state (never backwards) and runs, in order of state, the actions
// registered for every state reached.
void AdvanceAppState(int state);
// Runs action when the application reaches state; at once when it has already.
void ExecuteOnAppState(int state, std::function<void()> action);

} // namespace appstatemanager

namespace utility {
namespace detail {

// A holder whose object is made explicitly (Emplace or Reset) and destroyed explicitly (Reset),
// for example by DestroyOnAppState; the holder's own destruction also destroys it.
template <typename T>
class NonAutoPtr {
public:
    NonAutoPtr() = default;
    explicit NonAutoPtr(T* object) : object_(object) {}
    ~NonAutoPtr() { Reset(); }
    NonAutoPtr(const NonAutoPtr&) = delete;
    NonAutoPtr& operator=(const NonAutoPtr&) = delete;

    template <typename... Args>
    T& Emplace(Args&&... args)
    {
        T* made = new T(std::forward<Args>(args)...);
        Reset(made);
        return *made;
    }
    // Destroys the held object (if any) and holds object instead.
    void Reset(T* object = nullptr)
    {
        T* old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old = object_;
            object_ = object;
        }
        delete old;
    }
    T* Get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return object_;
    }
    T* get() const { return Get(); }
    // Throws NullPtrException naming T when empty.
    T* operator->() const
    {
        T* object = Get();
        if (!object)
            config::DoThrowNullPtrException(debug::GetTypeName<T>());
        return object;
    }
    explicit operator bool() const { return Get() != nullptr; }

private:
    mutable std::mutex mutex_;
    T* object_ = nullptr;
};

// Destroys the holder's object (holder->Reset()) when the application reaches state, at once
// when it has already. The holder is held weakly: a holder that goes first is left alone.
template <typename Holder>
void DestroyOnAppState(const std::shared_ptr<Holder>& holder, int state)
{
    std::weak_ptr<Holder> weak = holder;
    appstatemanager::ExecuteOnAppState(state, [weak] {
        if (std::shared_ptr<Holder> h = weak.lock())
            h->Reset();
    });
}

} // namespace detail
} // namespace utility
} // namespace qivcore
