#pragma once
#include "qivcore/oscomponents.h"

#include <memory>
#include <string>
#include <vector>

namespace qivsystemcompatibilityreport {

// A compatibility rule over the machine's OS components. It matches a component of its type whose
// name matches its regular expression and whose version, reduced part by part, lies within its
// range; sub-rules narrow it further (a component must match each of them too).
class SCRRule {
public:
    virtual ~SCRRule() = default;

    // The registry's components that the rule matches, in registry order.
    virtual std::vector<qivcore::utility::OSComponent> FindMatchingOSComponents(
        const qivcore::utility::OSComponentRegistry& registry) const = 0;

    virtual const std::string& GetIssueText() const = 0;
    virtual const std::string& GetResolutionText() const = 0;
    virtual int GetErrorLevel() const = 0;
};

// versions holds, in this order, the lower and upper ends of the range, a mask and a modulus.
// Each part of a component's version is reduced to (part & mask) % modulus (a modulus part of 0
// keeps the masked part) before it is compared with [lower, upper], both ends included. So a mask
// of 0.0.65535.65535 with a modulus of 0.0.10.65535 turns 27.21.14.5176 into 0.0.4.5176. Missing
// entries mean no lower end, no upper end, all bits and no modulus. The name is searched with the
// pattern (ECMAScript); a pattern that is not a valid regular expression matches no component.
std::shared_ptr<SCRRule> CreateSCRRule(int componentType, const std::string& namePattern,
                                       const std::vector<qivcore::utility::OSComponentVersion>& versions,
                                       const std::string& issueText, const std::string& resolutionText,
                                       const std::vector<std::shared_ptr<SCRRule>>& subRules, int errorLevel);

} // namespace qivsystemcompatibilityreport
