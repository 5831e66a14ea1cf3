#include "PelluxStretch_Strings.h"

#include "PelluxStretch_Version.h"

const TableString g_strs[StrID_NUMTYPES] = {
    {StrID_NONE, ""},
    {StrID_Name, PELLUX_NAME},
    // The About box shows this after the name and version; its lines are
    // separated by "\r", as in the host's About text.
    {StrID_Description,
     "Widens a picture to another aspect ratio around a protected area.\r"
     "Copyright 2026 Pellux Stretch team."},
};

const A_char* GetStringPtr(int strNum) { return g_strs[strNum].str; }
