#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qivcore {
namespace utility {

// RunProcessSynchronously answers this (not negative) when the child was still running at the
// time-out and was ended; its exit code then reads kEndedAtTimeoutExitCode.
constexpr long kRunProcessEndedAtTimeout = 1;
constexpr std::int32_t kEndedAtTimeoutExitCode = -1;

// The most RunProcessSynchronously keeps of one stream (UTF-8 bytes as the child wrote them).
// Longer output keeps its first and its last half, joined by the line
// "\n[... <n> bytes truncated ...]\n"; the child's writes are read to the end all the same.
constexpr std::size_t kRunProcessStreamLimitBytes = 1024 * 1024;

// Runs a program and waits for it: executablePath must be a full path (nothing is searched), each
// argument reaches the child's argv whole (quoted and escaped as the Windows command-line rules
// want), and the child inherits no handle of this process beyond its output and error pipes
// (its standard input is empty). Both streams are read as UTF-8. Answers 0 when the child exited
// on its own, kRunProcessEndedAtTimeout when it was ended after timeoutMs, and a negative HRESULT
// when it could not be started (exitCode then stays as it was).
long RunProcessSynchronously(const std::wstring& executablePath, const std::vector<std::wstring>& arguments,
                             std::wstring& standardOutput, std::wstring& standardError, std::int32_t& exitCode,
                             std::uint32_t timeoutMs);

} // namespace utility
} // namespace qivcore
