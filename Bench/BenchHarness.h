#pragma once
// What both benchmark programs share: windows, the interleaved timing of a bare loop against the
// library doing the same work, and the table printed at the end of a run.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace VTLBench {

// A top-level window whose client area is width x height, at the top left of the screen.
HWND CreateBenchWindow(int width, int height, const wchar_t* title);
void PumpMessages();

// One side of a pair: its window (raised before each of its frames, so that neither side
// presents into a covered window) and one frame's work, returning when the frame is on screen.
struct FrameSide {
    HWND window = nullptr;
    std::function<void()> frame;
    // Runs before each frame, untimed: waits until nothing of the other side is still running.
    std::function<void()> settle;
};

// Times bare, fastest (when it has a frame) and library frames in turn, the order rotating every
// iteration, and reports the medians in milliseconds and the ratios library/bare ("ratio") and
// library/fastest ("ratio_fast") as counters (the table is made from them). bare does the
// library's GPU work; fastest is the quickest way of this machine to show the frame.
void RunFrameSides(benchmark::State& state, FrameSide& bare, FrameSide& fastest, FrameSide& library);

// Times two copies of the same bytes alternately and reports their bandwidths in GB/s and the
// ratio of the upload's to memcpy's.
void RunCopyPair(benchmark::State& state, std::size_t bytes, const std::function<void()>& memcpyCopy,
                 const std::function<void()>& upload);

// Keeps one case's resources at a time: when key differs from the last key given, the last one's
// release runs first (a run holding every case's devices and pools at once runs out of memory).
void MakeActive(const void* key, std::function<void()> release);

// Registers fn as a benchmark named name; --vtl_smoke (a run that only proves the program works)
// gives every benchmark two iterations and one repetition.
void AddBenchmark(const std::string& name, std::function<void(benchmark::State&)> fn);

// Reads the command line, lets addCases register the benchmarks, runs them and prints the table
// of every pair.
int RunBenchmarks(int argc, char** argv, const char* title, const std::function<void()>& addCases);

} // namespace VTLBench
