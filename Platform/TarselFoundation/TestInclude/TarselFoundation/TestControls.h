#pragma once

// Controls of the source libraries' foundation that only tests use.
namespace Tarsel {
namespace testing {

bool IsFoundationInitialized();

} // namespace testing
} // namespace Tarsel
