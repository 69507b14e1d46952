// A child program for the process-running tests: reports what it received and behaves as told.
//   echo ARGS...        each argument as "[<UTF-8 text>]" and a line end
//   exit CODE OUT ERR   writes OUT to standard output, ERR to standard error, exits with CODE
//   flood BYTES         writes BYTES bytes to each stream, interleaved, in small pieces
//   flood-forever       writes to both streams, interleaved, until it is ended
//   repeat COUNT TEXT   writes TEXT (UTF-8) COUNT times to standard output
//   hang                writes "waiting" to standard output, then never ends
//   leave-behind        starts "hang" as a grandchild that shares its output pipe, writes the
//                       grandchild's process id and exits
//   handle VALUE        "inherited" and exit code 3 when VALUE is a mapping holding the parent's
//                       mark, else "absent" and exit code 4
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

void Write(DWORD stream, const std::string& text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"echo") {
        for (int i = 2; i < argc; ++i) {
            const std::string text = Utf8(argv[i]);
            Write(STD_OUTPUT_HANDLE, "[" + text + "]\n");
        }
        return 0;
    }
    if (mode == L"exit" && argc == 5) {
        Write(STD_OUTPUT_HANDLE, Utf8(argv[3]));
        Write(STD_ERROR_HANDLE, Utf8(argv[4]));
        return static_cast<int>(std::wcstol(argv[2], nullptr, 0));
    }
    if (mode == L"flood" && argc == 3) {
        const long total = std::wcstol(argv[2], nullptr, 10);
        const std::string piece(1000, 'o'), errorPiece(1000, 'e');
        for (long done = 0; done < total; done += 1000) {
            const std::size_t n = static_cast<std::size_t>(std::min<long>(1000, total - done));
            Write(STD_OUTPUT_HANDLE, piece.substr(0, n));
            Write(STD_ERROR_HANDLE, errorPiece.substr(0, n));
        }
        return 0;
    }
    if (mode == L"flood-forever") {
        const std::string piece(64 * 1024, 'o'), errorPiece(64 * 1024, 'e');
        for (;;) {
            Write(STD_OUTPUT_HANDLE, piece);
            Write(STD_ERROR_HANDLE, errorPiece);
        }
    }
    if (mode == L"repeat" && argc == 4) {
        const long count = std::wcstol(argv[2], nullptr, 10);
        std::string text;
        for (const std::string piece = Utf8(argv[3]); static_cast<long>(text.size() / piece.size()) < count;)
            text += piece;
        Write(STD_OUTPUT_HANDLE, text);
        return 0;
    }
    if (mode == L"hang") {
        Write(STD_OUTPUT_HANDLE, "waiting");
        Sleep(INFINITE);
        return 0;
    }
    if (mode == L"leave-behind") {
        std::wstring commandLine = L"\"" + std::wstring(argv[0]) + L"\" hang";
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        STARTUPINFOW startup{sizeof(startup)};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
            return 98;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        Write(STD_OUTPUT_HANDLE, std::to_string(info.dwProcessId) + ";");
        return 0;
    }
    if (mode == L"handle" && argc == 3) {
        const HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 0)));
        const void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 16);
        const bool mine = view && std::memcmp(view, "qivcore-mark", 12) == 0;
        Write(STD_OUTPUT_HANDLE, mine ? "inherited" : "absent");
        return mine ? 3 : 4;
    }
    Write(STD_ERROR_HANDLE, "unknown mode");
    return 99;
}
