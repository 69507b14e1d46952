/*
 * Times competing ways of showing or copying a frame and prints a summary table of medians. Cases
 * call RunFrameSides or RunCopyPair, which alternate the sides within one run and store their
 * medians as benchmark counters. TableReporter picks those counters up by name after each
 * repetition and collects them in the shared table. RunBenchmarks ties this together: it reads the
 * options, registers the cases, runs them and prints the table.
 */
#include "BenchHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace VTLBench {
namespace {

using Clock = std::chrono::steady_clock;

// Has to be set before cases are registered, because AddBenchmark reads it at that moment.
bool g_smoke = false;

// One line of the final table. The vectors get one value per repetition; in a stale row, base
// holds the stale presents and library all presents.
struct TableRow {
    std::string name;
    std::string unit; // "ms", "GB/s", or "stale" for counted stale presents of all presents
    std::vector<double> base;    // per repetition
    std::vector<double> library; // per repetition
    std::vector<double> ratio;   // per repetition
    std::vector<double> fastest;    // per repetition, frame rows with a fastest form only
    std::vector<double> ratioFast;  // per repetition, likewise
};

std::vector<TableRow>& Table()
{
    static std::vector<TableRow> rows;
    return rows;
}

// Finds a row by name or appends it, so the table keeps the order of first appearance. The unit
// counts only on creation. The reference is good only until another row is added, since the vector
// may then move its elements.
TableRow& Row(const std::string& name, const char* unit)
{
    for (auto& row : Table())
        if (row.name == name)
            return row;
    Table().push_back({name, unit, {}, {}, {}, {}, {}});
    return Table().back();
}

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives 2.5. An
// empty list gives 0, which the table treats as not available.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

double TimeMilliseconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs before the clock starts, so raising the window, its messages and the settling are not part
// of the measured time. The zero position and size are ignored because of the flags.
void Prepare(FrameSide& side)
{
    SetWindowPos(side.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PumpMessages();
    if (side.settle)
        side.settle();
}

void Record(benchmark::State& state, const char* baseLabel, const char* libraryLabel, double base, double library,
            double ratio)
{
    state.counters[baseLabel] = base;
    state.counters[libraryLabel] = library;
    state.counters["ratio"] = ratio;
}

// The console's report, with every finished repetition (not the runs that only size the
// iteration count) taken into the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    TableReporter() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& report) override
    {
        ConsoleReporter::ReportRuns(report);
        for (const Run& run : report) {
            // Skips failed runs and the aggregates (mean, median and so on) that the library adds,
            // which would otherwise be counted as extra repetitions.
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto& c = run.counters;
            const std::string name = run.run_name.function_name;
            // The counter names decide the kind of row, so they must match the labels that
            // RunFrameSides and RunCopyPair write.
            if (c.count("bare_ms")) {
                TableRow& row = Add(name, "ms", c.at("bare_ms"), c.at("library_ms"), c.at("ratio"));
                if (c.count("fast_ms")) {
                    row.fastest.push_back(c.at("fast_ms"));
                    row.ratioFast.push_back(c.at("ratio_fast"));
                }
            }
            else if (c.count("memcpy_GBps"))
                Add(name, "GB/s", c.at("memcpy_GBps"), c.at("upload_GBps"), c.at("ratio"));
            else if (c.count("stale_presents"))
                Add(name, "stale", c.at("stale_presents"), c.at("presents"), 0.0);
        }
    }

private:
    static TableRow& Add(const std::string& name, const char* unit, double base, double library, double ratio)
    {
        auto& row = Row(name, unit);
        row.base.push_back(base);
        row.library.push_back(library);
        row.ratio.push_back(ratio);
        return row;
    }
};

} // namespace

HWND CreateBenchWindow(int width, int height, const wchar_t* title)
{
    // The static initialiser registers the window class once, on the first call. The returned name
    // is a string literal and so outlives the lambda.
    static const wchar_t* const className = [] {
        WNDCLASSEXW wc = {sizeof wc};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = L"VistrelBenchWindow";
        RegisterClassExW(&wc);
        return wc.lpszClassName;
    }();
    RECT rect = {0, 0, width, height};
    // A popup without borders leaves the rectangle as it is, so the client area is width by
    // height.
    AdjustWindowRectEx(&rect, WS_POPUP, FALSE, 0);
    HWND window = CreateWindowExW(0, className, title, WS_POPUP | WS_VISIBLE, 0, 0, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    PumpMessages();
    return window;
}

void PumpMessages()
{
    MSG message;
    // Returns as soon as the calling thread's queue is empty instead of waiting for a message.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Times the sides in turn in each iteration and reports medians. A side without a frame function
// is skipped; if that is the library, its median is 0 and the table shows n/a.
void RunFrameSides(benchmark::State& state, FrameSide& bare, FrameSide& fastest, FrameSide& library)
{
    FrameSide* sides[] = {&bare, &fastest, &library};
    std::vector<double> times[3];
    int first = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            // Rotates the starting side: with first = 1 the order is 1, 2, 0, that is fastest,
            // library, bare.
            const int index = (first + turn) % 3;
            FrameSide& side = *sides[index];
            if (!side.frame)
                continue;
            Prepare(side);
            times[index].push_back(TimeMilliseconds(side.frame));
        }
        first = (first + 1) % 3;
    }
    const double bareMedian = Median(times[0]);
    const double libraryMedian = Median(times[2]);
    // The ratio is library time over bare time, so 1.2 means the library takes 20 percent longer.
    Record(state, "bare_ms", "library_ms", bareMedian, libraryMedian,
           bareMedian > 0 ? libraryMedian / bareMedian : 0.0);
    if (fastest.frame) {
        const double fastestMedian = Median(times[1]);
        state.counters["fast_ms"] = fastestMedian;
        state.counters["ratio_fast"] = fastestMedian > 0 ? libraryMedian / fastestMedian : 0.0;
    }
}

// Compares two copies of the same number of bytes, swapping which goes first in each iteration.
void RunCopyPair(benchmark::State& state, std::size_t bytes,
                 const std::function<void()>& memcpyCopy, const std::function<void()>& upload)
{
    std::vector<double> memcpyTimes;
    std::vector<double> uploadTimes;
    bool memcpyFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // True on turn 0 when memcpy goes first and on turn 1 when it does not, so both copies
            // run exactly once per iteration.
            const bool runMemcpy = (turn == 0) == memcpyFirst;
            (runMemcpy ? memcpyTimes : uploadTimes).push_back(TimeMilliseconds(runMemcpy ? memcpyCopy : upload));
        }
        memcpyFirst = !memcpyFirst;
    }
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    // Milliseconds become seconds: 8294400 bytes in 2 ms are 0.0082944 / 0.002, about 4.15 GB/s.
    // Here a ratio above 1 means the upload is faster, the opposite of the frame rows.
    const double memcpyRate = gigabytes / (Median(memcpyTimes) / 1000.0);
    const double uploadRate = gigabytes / (Median(uploadTimes) / 1000.0);
    Record(state, "memcpy_GBps", "upload_GBps", memcpyRate, uploadRate,
           memcpyRate > 0 ? uploadRate / memcpyRate : 0.0);
}

// Keeps one owner of shared resources at a time: a new key first runs the previous owner's release
// function. A repeated key returns early, and the release function passed with it is dropped.
void MakeActive(const void* key, std::function<void()> release)
{
    static const void* activeKey = nullptr;
    static std::function<void()> activeRelease;
    if (key == activeKey)
        return;
    if (activeRelease)
        activeRelease();
    activeKey = key;
    activeRelease = std::move(release);
}

void AddBenchmark(const std::string& name, std::function<void(benchmark::State&)> fn)
{
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& state) { fn(state); });
    b->Unit(benchmark::kMillisecond);
    // A fixed iteration count keeps the library from sizing the run itself.
    if (g_smoke)
        b->Iterations(2)->Repetitions(1);
}

int RunBenchmarks(int argc, char** argv, const char* title, const std::function<void()>& addCases)
{
    // --vtl_smoke is ours: taken out before the benchmark library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--vtl_smoke") == 0)
            g_smoke = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Must come after the option loop, so that the smoke setting reaches the cases as they are
    // registered.
    addCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%s (medians over %s)\n", title, g_smoke ? "a smoke run" : "the repetitions");
    const bool anyFastest =
        std::any_of(Table().begin(), Table().end(), [](const TableRow& row) { return !row.fastest.empty(); });
    std::printf("%-34s %16s %14s %8s", "case", "bare / memcpy", "library", "ratio");
    // The short format ignores the two extra arguments.
    std::printf(anyFastest ? " %14s %10s\n" : "\n", "fastest", "ratio_fast");
    for (const auto& row : Table()) {
        const double base = Median(row.base);
        const double library = Median(row.library);
        if (row.unit == "stale") {
            std::printf("%-34s %11.0f stale presents of %.0f\n", row.name.c_str(), base, library);
            continue;
        }
        // Covers a library side that was not run, whose median is 0.
        if (library <= 0.0)
            std::printf("%-34s %11.3f %-4s %14s %8s", row.name.c_str(), base, row.unit.c_str(), "n/a", "n/a");
        else
            std::printf("%-34s %11.3f %-4s %9.3f %-4s %8.3f", row.name.c_str(), base, row.unit.c_str(), library,
                        row.unit.c_str(), Median(row.ratio));
        if (!row.fastest.empty())
            std::printf(" %9.3f %-4s %10.3f", Median(row.fastest), row.unit.c_str(), Median(row.ratioFast));
        std::printf("\n");
    }
    return 0;
}

} // namespace VTLBench
