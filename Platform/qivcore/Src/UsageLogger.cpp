/*
 * Collects usage data as groups of name/value pairs held by a process-wide logger. Callers take
 * the logger from Get, which answers null while logging is disabled, create groups on it and add
 * values to those. The logger pointer is read and replaced with the shared_ptr atomic functions,
 * so clearing can swap in a new logger while holders of the old one keep theirs alive.
 */
#include "qivcore/config.h"
#include "qivcore/string.h"
#include "qivcore/utility.h"
#include "qivcore/TestControls.h"

#include <atomic>

namespace qivcore {
namespace config {
namespace {

std::atomic<bool> g_enabled{true};

std::shared_ptr<UsageLogger>& TheLogger()
{
    // The identifier is a new GUID without its braces, 36 of 38 characters.
    static auto* logger = new std::shared_ptr<UsageLogger>(std::make_shared<UsageLogger>([] {
        std::string id = string::UTF16toStdString(utility::Guid::CreateUnique().AsString());
        return id.size() > 2 ? id.substr(1, id.size() - 2) : id;
    }()));
    return *logger;
}

} // namespace

void UsageGroup::AddValue(const std::string& name, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated name replaces its text in place, so values stay in the order in which their names
    // first came.
    for (auto& v : values_)
        if (v.first == name) {
            v.second = text;
            return;
        }
    values_.emplace_back(name, text);
}

std::vector<std::pair<std::string, std::string>> UsageGroup::GetValues() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
}

std::shared_ptr<UsageLogger> UsageLogger::Get()
{
    if (!g_enabled.load())
        return nullptr;
    return std::atomic_load(&TheLogger());
}

std::shared_ptr<UsageGroup> UsageLogger::CreateGroup(const std::string& name, const std::string& key)
{
    auto group = std::make_shared<UsageGroup>(name, key);
    std::lock_guard<std::mutex> lock(mutex_);
    // Logger and caller share the group, so values added later still show up through GetGroups.
    // Names are not checked: asking twice for the same one makes two groups.
    groups_.push_back(group);
    return group;
}

std::string UsageLogger::GetIdentifier() const
{
    return identifier_;
}

std::vector<std::shared_ptr<UsageGroup>> UsageLogger::GetGroups() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return groups_;
}

} // namespace config

namespace testing {

std::vector<UsageGroupRecord> GetUsageGroups()
{
    std::vector<UsageGroupRecord> out;
    // Reads the logger directly instead of through Get, so the groups can be listed while logging
    // is disabled.
    for (const auto& g : std::atomic_load(&config::TheLogger())->GetGroups())
        out.push_back(UsageGroupRecord{g->GetName(), g->GetKey(), g->GetValues()});
    return out;
}

void ClearUsageGroups()
{
    auto& logger = config::TheLogger();
    // Only the identifier carries over. A group still held from the old logger accepts values but
    // is no longer listed.
    std::atomic_store(&logger, std::make_shared<config::UsageLogger>(std::atomic_load(&logger)->GetIdentifier()));
}

void SetUsageLoggerEnabled(bool enabled)
{
    config::g_enabled.store(enabled);
}

} // namespace testing
} // namespace qivcore
