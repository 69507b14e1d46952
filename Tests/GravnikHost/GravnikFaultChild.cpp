// Stands in for the probe tool in tests and misbehaves on request:
//   GravnikFaultChild.exe <parent pid> --first <n> <behaviour>[,<behaviour>...] <the tool's switches>
// A child that hangs goes with its parent, so no test program waits for it at exit. Launch -i
// minus n picks the behaviour (the last one repeats). Behaviours: echo (answer the -T
// mask), answer:<mask>, never-start, hang, mismatch, crash, no-status, no-finish:<exit code>,
// scribble (spoil the record's size, then answer), phases (walk the test phases slowly), argv
// (print each argument on a line of its own, then echo), flood (start, then write to both
// streams without end).
#include "Vistrel/GravnikRunData.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <windows.h>

namespace {

VTL::GravnikRunData* g_record = nullptr;
HANDLE g_parent = nullptr;

void Hang()
{
    if (g_parent)
        WaitForSingleObject(g_parent, 60000);
    else
        Sleep(60000);
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS*)
{
    if (g_record)
        g_record->StoreStatus(VTL::kGravnikCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

std::vector<std::wstring> Split(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(L',', from);
        parts.push_back(text.substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from));
        if (comma == std::wstring::npos)
            return parts;
        from = comma + 1;
    }
}

std::uint32_t Number(const std::wstring& text) { return static_cast<std::uint32_t>(std::wcstoul(text.c_str(), nullptr, 0)); }

int Answer(std::uint32_t mask)
{
    g_record->StoreResult(mask);
    g_record->StorePhase(VTL::kGravnikPhaseFinished);
    return static_cast<int>(mask);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc < 5 || std::wcscmp(argv[2], L"--first") != 0)
        return 0;
    g_parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)));
    ++argv;
    --argc;
    const long first = std::wcstol(argv[2], nullptr, 10);
    const std::vector<std::wstring> behaviours = Split(argv[3]);
    std::uint32_t mask = 0;
    long launch = 0;
    std::wstring recordName;
    for (int i = 4; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"-T") == 0)
            mask = Number(argv[i + 1]);
        else if (std::wcscmp(argv[i], L"-i") == 0)
            launch = std::wcstol(argv[i + 1], nullptr, 10);
        else if (std::wcscmp(argv[i], L"-H") == 0)
            recordName = argv[i + 1];
    }
    const long index = launch - first;
    const std::wstring behaviour =
        behaviours[index < 0 ? 0 : (static_cast<std::size_t>(index) < behaviours.size() ? index : behaviours.size() - 1)];
    const std::wstring argument = behaviour.find(L':') == std::wstring::npos ? L"" : behaviour.substr(behaviour.find(L':') + 1);
    const std::wstring name = behaviour.substr(0, behaviour.find(L':'));

    if (name == L"never-start") {
        Hang();
        return 0;
    }
    if (name == L"no-status")
        return 0;

    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, recordName.c_str());
    if (!mapping)
        return 0;
    g_record = static_cast<VTL::GravnikRunData*>(
        MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, VTL::kGravnikRunDataSize));
    if (!g_record)
        return 0;

    if (name == L"mismatch") {
        g_record->StoreStatus(VTL::kGravnikVersionMismatch);
        return 0;
    }
    SetUnhandledExceptionFilter(&ReportCrash);
    g_record->StoreStatus(VTL::kGravnikStarted);
    if (name == L"hang") {
        Hang();
        return 0;
    }
    if (name == L"flood") {
        const std::string out(64 * 1024, 'o'), err(64 * 1024, 'e');
        DWORD written = 0;
        while (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
                         nullptr) &&
               WriteFile(GetStdHandle(STD_ERROR_HANDLE), err.data(), static_cast<DWORD>(err.size()), &written, nullptr)) {
        }
        return 0;
    }
    if (name == L"crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (name == L"no-finish")
        return static_cast<int>(Number(argument));
    if (name == L"answer")
        return Answer(Number(argument));
    if (name == L"scribble") {
        g_record->size = 0;
        return Answer(mask);
    }
    if (name == L"phases") {
        for (std::uint32_t phase : {1u, 4u, 2u, 3u, 6u}) {
            g_record->StorePhase(phase);
            Sleep(350);
        }
        return Answer(mask);
    }
    if (name == L"argv") {
        for (int i = 4; i < argc; ++i)
            std::printf("argv: %ls\n", argv[i]);
        std::fflush(stdout);
    }
    return Answer(mask);
}
