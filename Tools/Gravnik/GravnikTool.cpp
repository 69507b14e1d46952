// Gravnik.exe -T <mask> -H <record name> [other switches]: opens the host's run record, says that
// it started, runs the library's probe test body on the mask, prints its report and exits with
// the capability mask.
#include "Vistrel/Gravnik.h"
#include "Vistrel/GravnikRunData.h"

#include "qivcore/memorymappedfile.h"
#include "qivcore/string.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

VTL::GravnikRunData* g_record = nullptr;

// A crash anywhere in the tests is told to the host before the process goes.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS*)
{
    if (g_record)
        g_record->StoreStatus(VTL::kGravnikCrash);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool ParseMask(const wchar_t* text, std::uint32_t& mask)
{
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    if (!*text || *end || value > 0xFFFFFFFFull)
        return false;
    mask = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // The report's lines end in "\n" as the test body writes them; text mode would add "\r".
    _setmode(_fileno(stdout), _O_BINARY);
    std::uint32_t mask = 0;
    bool haveMask = false;
    std::wstring recordName;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"-T") == 0)
            haveMask = ParseMask(argv[i + 1], mask);
        else if (std::wcscmp(argv[i], L"-H") == 0)
            recordName = argv[i + 1];
    }
    if (recordName.empty() || !haveMask) {
        std::cerr << "Gravnik: usage: Gravnik.exe -T <test mask> -H <run record name>\n";
        return 0;
    }

    const std::shared_ptr<qivcore::MemoryMappedFile> mapping =
        qivcore::MemoryMappedFile::Open(qivcore::string::UTF16toStdString(recordName), VTL::kGravnikRunDataSize,
                                        qivcore::MemoryMappedFile::kOpenExisting | qivcore::MemoryMappedFile::kReadWrite);
    if (!mapping || !mapping->GetAddress()) {
        std::cerr << "Gravnik: the run record cannot be opened\n";
        return 0;
    }
    auto* record = static_cast<VTL::GravnikRunData*>(mapping->GetAddress());
    if (record->size != VTL::kGravnikRunDataSize || record->version != VTL::kGravnikRunDataVersion) {
        record->StoreStatus(VTL::kGravnikVersionMismatch);
        std::cerr << "Gravnik: the run record has size " << record->size << " and version " << record->version
                  << "; expected " << VTL::kGravnikRunDataSize << " and " << VTL::kGravnikRunDataVersion << "\n";
        return 0;
    }
    g_record = record;
    SetUnhandledExceptionFilter(&ReportCrash);
    record->StoreStatus(VTL::kGravnikStarted);

    const std::uint32_t result = VTL::GravnikMain(std::cout, mask, record);
    std::cout << std::flush;
    record->StoreStatus(VTL::kGravnikComplete);
    return static_cast<int>(result);
}
