/*
 * Measures how far a piece of work drives up the process's private memory, by sampling on a
 * background thread between construction and Stop.
 */
#pragma once
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

namespace VtlTesting {

inline std::uint64_t PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
    return counters.PrivateUsage;
}

// The most this process's private memory rose above its level at construction, sampled every
// 20 ms until Stop.
class PeakMemoryGrowth {
public:
    // Members are initialized in declaration order, so the thread has to stay the last one: it
    // reads the peak and the stop flag as soon as it starts.
    PeakMemoryGrowth()
        : base_(PrivateBytes()), peak_(base_), sampler_([this] {
              while (!stop_.load()) {
                  peak_.store(std::max(peak_.load(), PrivateBytes()));
                  Sleep(20);
              }
          })
    {
    }
    ~PeakMemoryGrowth() { Stop(); }
    PeakMemoryGrowth(const PeakMemoryGrowth&) = delete;
    PeakMemoryGrowth& operator=(const PeakMemoryGrowth&) = delete;

    std::uint64_t Stop()
    {
        if (sampler_.joinable()) {
            stop_.store(true);
            sampler_.join();
        }
        // One more reading covers growth since the last sample. The peak starts at the base, so
        // the difference cannot wrap below zero.
        return std::max(peak_.load(), PrivateBytes()) - base_;
    }

private:
    const std::uint64_t base_;
    std::atomic<std::uint64_t> peak_;
    std::atomic<bool> stop_{false};
    std::thread sampler_;
};

} // namespace VtlTesting
