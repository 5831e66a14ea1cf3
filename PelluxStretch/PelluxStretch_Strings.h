// The effect's string table: the texts shown by the host, looked up by
// position.
#pragma once

#include "HostEffect.h"

enum StrIDType { StrID_NONE, StrID_Name, StrID_Description, StrID_NUMTYPES };

struct TableString {
    A_long index;
    A_char str[256];
};

extern const TableString g_strs[StrID_NUMTYPES];

// The text at position strNum; no search and no range check, callers pass a
// StrIDType value.
const A_char* GetStringPtr(int strNum);
