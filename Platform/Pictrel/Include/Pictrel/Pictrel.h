#pragma once

// The image renderer's entry points. Counted: each PKR_Initialize needs one PKR_Terminate.
#ifdef __cplusplus
extern "C" {
#endif

// 0 on success.
int PKR_Initialize(void);
void PKR_Terminate(void);

#ifdef __cplusplus
}
#endif
