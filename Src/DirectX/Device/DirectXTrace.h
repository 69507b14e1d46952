#pragma once
// The trace macros live with TraceSite; the DirectX layer's files still reach them through here.
#include "TraceSite.h"
