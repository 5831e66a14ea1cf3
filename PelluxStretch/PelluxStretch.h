// Pellux Stretch: re-frames a layer for another picture ratio, keeping its
// height, shifting a protected area unchanged and stretching the sides
// along a curve. The effect's one entry point; its command handlers are
// private to PelluxStretch.cpp.
#pragma once

#include "HostEffect.h"
#include "PelluxStretch_Params.h"

// The host's entry into the plug-in: dispatches every command.
extern "C" PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output, void* extra);
