#pragma once

namespace Tallyon {

bool Initialize();
void Terminate();

} // namespace Tallyon
