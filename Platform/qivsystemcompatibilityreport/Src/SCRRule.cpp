#include "qivsystemcompatibilityreport/SCRRule.h"

#include <optional>
#include <regex>

namespace qivsystemcompatibilityreport {
namespace {

using qivcore::utility::OSComponent;
using qivcore::utility::OSComponentRegistry;
using qivcore::utility::OSComponentVersion;

class Rule final : public SCRRule {
public:
    Rule(int type, const std::string& pattern, const OSComponentVersion& lower, const OSComponentVersion& upper,
         const OSComponentVersion& mask, const OSComponentVersion& modulus, std::string message,
         std::string resolution, std::vector<std::shared_ptr<SCRRule>> subRules, int errorLevel)
        : type_(type), lower_(lower), upper_(upper), mask_(mask), modulus_(modulus), message_(std::move(message)),
          resolution_(std::move(resolution)), subRules_(std::move(subRules)), errorLevel_(errorLevel)
    {
        try {
            pattern_.emplace(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            pattern_.reset();
        }
    }

    std::vector<OSComponent> FindMatchingOSComponents(const OSComponentRegistry& registry) const override
    {
        std::vector<OSComponent> matches;
        for (const auto& component : registry.GetComponents())
            if (Matches(component) && MatchedBySubRules(component))
                matches.push_back(component);
        return matches;
    }

    const std::string& GetIssueText() const override { return message_; }
    const std::string& GetResolutionText() const override { return resolution_; }
    int GetErrorLevel() const override { return errorLevel_; }

private:
    bool Matches(const OSComponent& component) const
    {
        if (component.type != type_ || !pattern_ || !std::regex_search(component.name, *pattern_))
            return false;
        OSComponentVersion reduced;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t masked = component.version.parts[i] & mask_.parts[i];
            reduced.parts[i] = modulus_.parts[i] ? masked % modulus_.parts[i] : masked;
        }
        return lower_ <= reduced && reduced <= upper_;
    }

    bool MatchedBySubRules(const OSComponent& component) const
    {
        // Sub-rules are asked through their public face, one component at a time.
        const OSComponentRegistry single({component});
        for (const auto& sub : subRules_)
            if (sub && sub->FindMatchingOSComponents(single).empty())
                return false;
        return true;
    }

    int type_;
    std::optional<std::regex> pattern_;
    OSComponentVersion lower_, upper_, mask_, modulus_;
    std::string message_, resolution_;
    std::vector<std::shared_ptr<SCRRule>> subRules_;
    int errorLevel_;
};

} // namespace

std::shared_ptr<SCRRule> CreateSCRRule(int componentType, const std::string& namePattern,
                                       const std::vector<OSComponentVersion>& versions, const std::string& message,
                                       const std::string& resolution,
                                       const std::vector<std::shared_ptr<SCRRule>>& subRules, int errorLevel)
{
    constexpr std::uint32_t kAll = 0xFFFFFFFF;
    auto version = [&](std::size_t i, const OSComponentVersion& otherwise) {
        return i < versions.size() ? versions[i] : otherwise;
    };
    return std::make_shared<Rule>(componentType, namePattern, version(0, {}), version(1, {kAll, kAll, kAll, kAll}),
                                  version(2, {kAll, kAll, kAll, kAll}), version(3, {}), message, resolution,
                                  subRules, errorLevel);
}

} // namespace qivsystemcompatibilityreport
