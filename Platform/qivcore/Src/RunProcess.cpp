#include "qivcore/runprocess.h"
#include "qivcore/string.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace qivcore {
namespace utility {
namespace {

// Output the child wrote just before it went may still be in the pipes.
constexpr ULONGLONG kDrainAfterEndMs = 1000;
// How long an ended child is given to go away.
constexpr DWORD kTerminateWaitMs = 5000;
constexpr DWORD kPipeBufferBytes = 64 * 1024;
// Each stream keeps its first and its last half of the limit.
constexpr std::size_t kKeptHalfBytes = kRunProcessStreamLimitBytes / 2;

struct HandleCloser {
    void operator()(HANDLE h) const
    {
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

HANDLE Raw(const Handle& h) { return h.get(); }

long LastErrorResult()
{
    const DWORD error = GetLastError();
    return error ? static_cast<long>(HRESULT_FROM_WIN32(error)) : static_cast<long>(E_FAIL);
}

// Inheritable handles exist only while this mutex is held, so that two children made at the same
// time never receive each other's pipes, even where the handle list is not honoured.
std::mutex& LaunchMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// "X:\..." or "\\server\..." (also "\\?\..."): a path that names one file wherever we run.
bool IsFullPath(const std::wstring& path)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && path[1] == L':' && separator(path[2]))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]);
}

// The program in double quotes (a path holds no quote, and argv[0] knows no escapes), then each
// argument so that the C runtime's and CommandLineToArgvW's parsing give it back whole: inside
// quotes, backslashes are literal except before a quote or the closing quote, where they double.
std::wstring BuildCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& argument : arguments) {
        line += L' ';
        if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += argument;
            continue;
        }
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            if (c == L'"')
                line.append(backslashes * 2 + 1, L'\\');
            else
                line.append(backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    }
    return line;
}

// Whether the byte continues a UTF-8 sequence.
bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of text without a UTF-8 sequence that the end cuts short.
std::size_t WholeSequencesLength(const std::string& text)
{
    std::size_t end = text.size();
    std::size_t continuations = 0;
    while (continuations < 3 && end > 0 && IsContinuationByte(text[end - 1])) {
        --end;
        ++continuations;
    }
    if (end == 0)
        return text.size();
    const auto lead = static_cast<unsigned char>(text[end - 1]);
    if (lead < 0xC0)
        return text.size();
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return continuations + 1 < length ? end - 1 : text.size();
}

// What one stream keeps: everything up to the limit; beyond it, the first and the last half with
// a line saying how much lies between, so that a child that writes without end costs a bounded
// amount of memory however long it runs.
class KeptOutput {
public:
    void Keep(const char* bytes, std::size_t count)
    {
        total_ += count;
        const std::size_t toHead = std::min(count, kKeptHalfBytes - head_.size());
        head_.append(bytes, toHead);
        tail_.append(bytes + toHead, count - toHead);
        // Trimmed in steps of half the limit, so each byte is moved about once.
        if (tail_.size() >= 2 * kKeptHalfBytes)
            tail_.erase(0, tail_.size() - kKeptHalfBytes);
    }

    std::string Text() const
    {
        if (total_ <= kRunProcessStreamLimitBytes)
            return head_ + tail_;
        std::size_t from = tail_.size() - kKeptHalfBytes;
        std::size_t skipped = 0;
        while (skipped < 3 && from < tail_.size() && IsContinuationByte(tail_[from])) {
            ++from;
            ++skipped;
        }
        const std::size_t headLength = WholeSequencesLength(head_);
        const std::uint64_t dropped = total_ - headLength - (tail_.size() - from);
        return head_.substr(0, headLength) + "\n[... " + std::to_string(dropped) + " bytes truncated ...]\n" +
               tail_.substr(from);
    }

private:
    std::string head_;
    std::string tail_;
    std::uint64_t total_ = 0;
};

// The reading end of one output pipe, read with overlapped I/O so that one thread can serve both
// pipes and the child at once (a full pipe never stalls the child). Reading goes on past the
// stream's limit; what is kept stays within it.
class PipeReader {
public:
    PipeReader() = default;
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() { Cancel(); }

    // Makes the pipe; writeEnd receives the child's end, inheritable.
    bool Create(Handle& writeEnd)
    {
        static std::atomic<unsigned> counter{0};
        wchar_t name[96];
        std::swprintf(name, 96, L"\\\\.\\pipe\\qivcore.RunProcess.%lu.%u.%llu", GetCurrentProcessId(), ++counter,
                      static_cast<unsigned long long>(GetTickCount64()));
        // One instance, made here and connected at once: nobody else can take the child's end.
        constexpr DWORD kMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
        read_.reset(CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     kMode, 1, 0, kPipeBufferBytes, 0, nullptr));
        if (Raw(read_) == INVALID_HANDLE_VALUE) {
            read_.release();
            return false;
        }
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        writeEnd.reset(CreateFileW(name, GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
        if (Raw(writeEnd) == INVALID_HANDLE_VALUE) {
            writeEnd.release();
            return false;
        }
        event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        return event_ != nullptr;
    }

    bool IsPending() const { return pending_; }
    HANDLE Event() const { return Raw(event_); }
    std::string Data() const { return data_.Text(); }

    // Reads what is there and leaves one read pending, until the pipe is broken.
    void Start()
    {
        while (open_ && !pending_) {
            ResetEvent(Raw(event_));
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = Raw(event_);
            if (ReadFile(Raw(read_), buffer_, sizeof(buffer_), nullptr, &overlapped_)) {
                Collect();
            } else if (GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
            } else {
                open_ = false; // broken pipe: every writer is gone
            }
        }
    }

    // The pending read has completed: keep its bytes and go on reading.
    void Complete()
    {
        pending_ = false;
        Collect();
        Start();
    }

    void Cancel()
    {
        if (!pending_)
            return;
        CancelIoEx(Raw(read_), &overlapped_);
        DWORD n = 0;
        if (GetOverlappedResult(Raw(read_), &overlapped_, &n, TRUE))
            data_.Keep(buffer_, n);
        pending_ = false;
        open_ = false;
    }

private:
    void Collect()
    {
        DWORD n = 0;
        if (GetOverlappedResult(Raw(read_), &overlapped_, &n, FALSE))
            data_.Keep(buffer_, n);
        else if (GetLastError() != ERROR_MORE_DATA)
            open_ = false;
    }

    Handle read_;
    Handle event_;
    OVERLAPPED overlapped_{};
    char buffer_[4096];
    KeptOutput data_;
    bool pending_ = false;
    bool open_ = true;
};

class AttributeList {
public:
    AttributeList() = default;
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList()
    {
        if (list_)
            DeleteProcThreadAttributeList(list_);
    }

    // A list whose only attribute is the set of handles the child may inherit.
    bool InheritOnly(HANDLE* handles, std::size_t count)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.reset(new char[size]);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return false;
        list_ = list;
        return UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                         count * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the child with the two pipes as its output and error; the caller's copies of the
// child's ends are closed before it returns, so the pipes break when the child goes.
long StartChild(const std::wstring& executablePath, const std::vector<std::wstring>& arguments, PipeReader& out,
                PipeReader& err, Handle& process)
{
    std::wstring commandLine = BuildCommandLine(executablePath, arguments);
    std::lock_guard<std::mutex> lock(LaunchMutex());
    Handle outWrite, errWrite;
    if (!out.Create(outWrite) || !err.Create(errWrite))
        return LastErrorResult();
    HANDLE inherited[2] = {Raw(outWrite), Raw(errWrite)};
    AttributeList attributes;
    if (!attributes.InheritOnly(inherited, 2))
        return LastErrorResult();

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = Raw(outWrite);
    startup.StartupInfo.hStdError = Raw(errWrite);
    startup.lpAttributeList = attributes.Get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(executablePath.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &startup.StartupInfo, &info))
        return LastErrorResult();
    CloseHandle(info.hThread);
    process.reset(info.hProcess);
    return 0;
}

} // namespace

long RunProcessSynchronously(const std::wstring& executablePath, const std::vector<std::wstring>& arguments,
                             std::wstring& standardOutput, std::wstring& standardError, std::int32_t& exitCode,
                             std::uint32_t timeoutMs)
{
    if (!IsFullPath(executablePath) || executablePath.find(L'"') != std::wstring::npos)
        return static_cast<long>(E_INVALIDARG);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;

    PipeReader out, err;
    Handle process;
    const long started = StartChild(executablePath, arguments, out, err, process);
    if (started < 0)
        return started;

    out.Start();
    err.Start();
    bool running = true;
    bool endedAtTimeout = false;
    ULONGLONG drainUntil = 0;
    for (;;) {
        HANDLE waits[3];
        PipeReader* readers[3] = {};
        DWORD count = 0;
        if (running)
            waits[count++] = Raw(process);
        for (PipeReader* reader : {&out, &err}) {
            if (reader->IsPending()) {
                readers[count] = reader;
                waits[count++] = reader->Event();
            }
        }
        if (count == 0)
            break;
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG until = running ? deadline : drainUntil;
        const DWORD wait = now >= until ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(until - now, INFINITE - 1));
        const DWORD signalled = WaitForMultipleObjects(count, waits, FALSE, wait);
        if (signalled == WAIT_TIMEOUT || signalled >= WAIT_OBJECT_0 + count) {
            if (!running)
                break; // something else holds the pipes open: keep what arrived
            TerminateProcess(Raw(process), static_cast<UINT>(kEndedAtTimeoutExitCode));
            WaitForSingleObject(Raw(process), kTerminateWaitMs);
            endedAtTimeout = true;
            running = false;
            drainUntil = GetTickCount64() + kDrainAfterEndMs;
            continue;
        }
        const DWORD index = signalled - WAIT_OBJECT_0;
        if (readers[index]) {
            readers[index]->Complete();
        } else {
            running = false;
            drainUntil = GetTickCount64() + kDrainAfterEndMs;
        }
    }
    out.Cancel();
    err.Cancel();

    DWORD code = 0;
    if (GetExitCodeProcess(Raw(process), &code))
        exitCode = static_cast<std::int32_t>(code);
    standardOutput = string::StdToUTF16String(out.Data());
    standardError = string::StdToUTF16String(err.Data());
    return endedAtTimeout ? kRunProcessEndedAtTimeout : 0;
}

} // namespace utility
} // namespace qivcore
