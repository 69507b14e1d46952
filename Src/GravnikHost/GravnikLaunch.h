#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VTL {

// One run of the probe tool for mask: creates the run record, starts the tool, watches the
// record every 100 ms within the launch and execution deadlines (longer after each of this
// probe's time-outs, which it counts in timeouts), classifies the outcome and answers the
// tool's capability mask, 0 when the run failed; status receives the outcome's GravnikStatus.
// Launches take the launch mutex, one at a time; a probe run calls this under the probe mutex.
std::uint32_t LaunchGravnik(std::uint32_t mask, std::uint32_t& timeouts, std::int32_t& status,
                            const std::wstring& extraArguments);

// The number of probe-tool launches of this process (waits for a running launch).
std::uint32_t GravnikLaunchCount();

// Tests start another program in place of the probe tool, with these arguments before the
// library's own; an empty path restores the tool.
void SetGravnikToolForTesting(const std::wstring& path, const std::vector<std::wstring>& leadingArguments = {});
// Tests name the run record of the next launches themselves; empty restores fresh names.
void SetGravnikRecordNameForTesting(const std::string& name);

} // namespace VTL
