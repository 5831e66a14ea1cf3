// The effect host's plug-in interface: basic types, per-call records,
// command selectors, flags, error numbers and the utility callbacks that a
// host hands to an effect. Plug-ins and hosts include this one header set;
// it declares plain C-compatible records and nothing else.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Basic types

typedef int8_t A_char_signed;
typedef char A_char;
typedef uint8_t A_u_char;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int32_t A_Err;
typedef int32_t PF_Err;
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef float PF_FpShort;
typedef double PF_FpLong;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_ValueDisplayFlags;
typedef A_long PF_FSliderFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_WorldFlags;
typedef A_long PF_NewWorldFlags;
typedef A_long PF_Cmd;

// The host's reference to one effect instance; opaque to the plug-in.
typedef struct PF_ProgressInfo* PF_ProgPtr;

#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31

// Packs a version the way hosts store it in the registration record and in
// my_version: major << 19 | minor << 15 | bug << 11 | stage << 9 | build.
#define PF_VERSION(major, minor, bug, stage, build)                          \
    ((((A_u_long)(major)&0x1FFu) << 19) | (((A_u_long)(minor)&0xFu) << 15) | \
     (((A_u_long)(bug)&0xFu) << 11) | (((A_u_long)(stage)&0x3u) << 9) |      \
     ((A_u_long)(build)&0x1FFu))

enum { PF_Stage_DEVELOP = 0, PF_Stage_ALPHA = 1, PF_Stage_BETA = 2, PF_Stage_RELEASE = 3 };

// ---------------------------------------------------------------------------
// Error numbers

enum {
    A_Err_NONE = 0,
    A_Err_GENERIC = 1,
    A_Err_STRUCT = 2,
    A_Err_PARAMETER = 3,
    A_Err_ALLOC = 4,
    A_Err_MISSING_SUITE = 13
};

enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,
    PF_Err_INTERRUPT_CANCEL = 517
};

// ---------------------------------------------------------------------------
// Command selectors

enum {
    PF_Cmd_ABOUT = 0,
    PF_Cmd_GLOBAL_SETUP = 1,
    PF_Cmd_UNUSED_0 = 2,
    PF_Cmd_GLOBAL_SETDOWN = 3,
    PF_Cmd_PARAMS_SETUP = 4,
    PF_Cmd_SEQUENCE_SETUP = 5,
    PF_Cmd_SEQUENCE_RESETUP = 6,
    PF_Cmd_SEQUENCE_FLATTEN = 7,
    PF_Cmd_SEQUENCE_SETDOWN = 8,
    PF_Cmd_DO_DIALOG = 9,
    PF_Cmd_FRAME_SETUP = 10,
    PF_Cmd_RENDER = 11,
    PF_Cmd_FRAME_SETDOWN = 12,
    PF_Cmd_USER_CHANGED_PARAM = 13,
    PF_Cmd_UPDATE_PARAMS_UI = 14,
    PF_Cmd_NUM_CMDS = 15
};

// ---------------------------------------------------------------------------
// Flags

enum {
    PF_OutFlag_NONE = 0,
    PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
    PF_OutFlag_I_EXPAND_BUFFER = 1L << 9,
    PF_OutFlag_PIX_INDEPENDENT = 1L << 10,
    PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26
};

enum { PF_ParamFlag_NONE = 0, PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1 };

enum { PF_PUI_NONE = 0, PF_PUI_DISABLED = 1L << 5 };

enum {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1L << 0,
    PF_ValueDisplayFlag_PIXEL = 1L << 1
};

enum { PF_WorldFlag_DEEP = 1L << 0, PF_WorldFlag_WRITEABLE = 1L << 1 };

enum {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1L << 1,
    PF_NewWorldFlag_DEEP_PIXELS = 1L << 2
};

enum {
    PF_Param_LAYER = 0,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_POPUP = 7,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14
};

// Four-character host application ids, stored as a big-endian packed long.
#define PF_FOURCC(a, b, c, d)                                                     \
    ((A_long)(((A_u_long)(A_u_char)(a) << 24) | ((A_u_long)(A_u_char)(b) << 16) | \
              ((A_u_long)(A_u_char)(c) << 8) | (A_u_long)(A_u_char)(d)))
#define PF_APPL_ID_PREMIERE PF_FOURCC('P', 'r', 'M', 'r')
#define PF_APPL_ID_AFTER_EFFECTS PF_FOURCC('F', 'X', 'T', 'C')

// ---------------------------------------------------------------------------
// Geometry and pixels

typedef struct {
    A_long left, top, right, bottom;
} PF_Rect;
typedef PF_Rect PF_LRect;

typedef struct {
    A_long h, v;
} PF_Point;

typedef struct {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct {
    A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;

typedef struct {
    A_u_short alpha, red, green, blue;
} PF_Pixel16;

#define PF_MAX_CHAN8 255
#define PF_MAX_CHAN16 32768

// Hue in degrees, lightness and saturation from 0 to 1, each 16.16.
typedef PF_Fixed PF_HLS_Pixel[3];

// A block of pixels: a layer, an output buffer or a temporary world.
// `data` points at the top-left pixel; rows are `rowbytes` apart.
typedef struct PF_LayerDef {
    void* reserved;
    PF_WorldFlags world_flags;
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    void* platform_ref;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

// Sampling parameter block of subpixel_sample; the host reads `src` and
// treats the remaining zero members as "plain bilinear, no compositing".
typedef struct {
    PF_Fixed x_radius;
    PF_Fixed y_radius;
    PF_Fixed area;
    PF_EffectWorld* src;
    A_long samp_behave;
    A_long allow_asynch;
    A_long motion_blur;
    A_long comp_mode;
    PF_Pixel* mask0;
    A_u_char* pixels;
    A_long fcm_table;
    A_long fcm_table_16;
} PF_SampPB;

// ---------------------------------------------------------------------------
// Parameter definitions

typedef struct {
    A_long value;
    A_short num_choices;
    A_short dephault;
    union {
        A_long id;
        const A_char* namesptr;
    } u;
} PF_PopupDef;

typedef struct {
    PF_FpLong value;
    PF_FpLong phase;
    PF_ValueDisplayFlags display_flags;
    PF_FpShort valid_min;
    PF_FpShort valid_max;
    PF_FpShort slider_min;
    PF_FpShort slider_max;
    PF_FpShort dephault;
    A_short precision;
    A_short reserved;
    PF_FpShort curve_tolerance;
    PF_FSliderFlags fs_flags;
} PF_FloatSliderDef;

typedef struct {
    A_long value;
    A_char reserved;
    A_char reserved1;
    A_short reserved2;
    A_long dephault;
    union {
        A_long id;
        const A_char* nameptr;
    } u;
} PF_CheckBoxDef;

typedef struct {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min;
    PF_Fixed valid_max;
} PF_AngleDef;

typedef union {
    PF_LayerDef ld;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_CheckBoxDef bd;
    PF_AngleDef ad;
} PF_ParamDefUnion;

typedef struct {
    union {
        A_long id;
        A_long change_flags;
    } uu;
    PF_ParamUIFlags ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamFlags flags;
    A_long unused;
    PF_ParamDefUnion u;
} PF_ParamDef;
typedef PF_ParamDef* PF_ParamDefPtr;
typedef PF_ParamDef** PF_ParamList;

// ---------------------------------------------------------------------------
// Callbacks the host hands to the plug-in

struct SPBasicSuite;

typedef struct {
    // Formats into a message buffer; the host writes at most
    // PF_MAX_EFFECT_MSG_LEN characters and the NUL.
    A_long (*sprintf)(A_char* dst, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dst, const A_char* src);
} PF_ANSICallbacks;

typedef struct {
    PF_Err (*RGBtoHLS)(PF_ProgPtr effect_ref, PF_Pixel* rgb, PF_HLS_Pixel hls);
    PF_Err (*HLStoRGB)(PF_ProgPtr effect_ref, PF_HLS_Pixel hls, PF_Pixel* rgb);
} PF_ColorCallbacks;

typedef struct {
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                              const PF_SampPB* params, PF_Pixel* dst_pixel);
    PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                const PF_SampPB* params, PF_Pixel16* dst_pixel);
    // Transfers the whole of src into the whole of dst when both rectangles
    // are null.
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                   PF_Rect* dst_r);
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                        PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_ANSICallbacks ansi;
    PF_ColorCallbacks colorCB;
} PF_UtilCallbacks;

typedef struct {
    // Appends (index -1) one parameter definition; the host copies it.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
} PF_InteractCallbacks;

// ---------------------------------------------------------------------------
// Per-call records

typedef struct {
    A_short major;
    A_short minor;
} PF_SpecVersion;

typedef struct {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    PF_SpecVersion version;
    A_long appl_id;
    A_long num_params;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_u_long time_scale;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    struct SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
} PF_InData;

typedef struct {
    A_u_long my_version;
    A_char name[32];
    A_long num_params;
    PF_OutFlags out_flags;
    PF_OutFlags2 out_flags2;
    A_long width;
    A_long height;
    PF_Point origin;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
} PF_OutData;

// The plug-in's one exported function.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#if defined(_WIN32)
#define PF_EXPORT __declspec(dllexport)
#else
#define PF_EXPORT __attribute__((visibility("default")))
#endif
