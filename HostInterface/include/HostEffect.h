// The effect host's plug-in interface: basic types, per-call records,
// command selectors, flags, error numbers and the utility callbacks that a
// host hands to an effect. Plug-ins and hosts include this one header set;
// it declares plain C-compatible records and nothing else.
//
// Every record is laid out exactly as the host lays it out on 64-bit Windows
// and macOS, reserved and unused members included: the host reads and writes
// these fields at fixed offsets, so a member that moves makes the effect
// write where the host never looks, or call a pointer that is not a
// function. Members are in declaration order at their natural alignment.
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
typedef intptr_t A_intptr_t;
typedef int32_t A_Err;
typedef A_long A_AppID;
typedef int32_t PF_Err;
typedef int32_t PF_Fixed;  // 16.16 fixed point
typedef A_u_char PF_Boolean;
typedef float PF_FpShort;
typedef double PF_FpLong;
typedef A_long PF_ParamValue;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_short PF_Precision;
typedef A_short PF_ValueDisplayFlags;
typedef A_long PF_FSliderFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_InFlags;
typedef A_long PF_WorldFlags;
typedef A_long PF_NewWorldFlags;
typedef A_long PF_Quality;
typedef A_long PF_Field;
typedef A_long PF_SampleEdgeBehav;
typedef A_long PF_TransferMode;
typedef A_long PF_Cmd;
typedef void** PF_Handle;

// The host's reference to one effect instance; opaque to the plug-in.
typedef struct PF_ProgressInfo* PF_ProgPtr;

// A slot of a callback table whose function neither the effect nor our host
// calls. It is declared so that every later slot sits where the host puts
// it; its real signature is not needed here.
typedef void (*PF_UnusedCallback)(void);

#define PF_MAX_EFFECT_MSG_LEN 255
#define PF_MAX_EFFECT_NAME_LEN 31
#define PF_MAX_EFFECT_PARAM_NAME_LEN 31

// Packs a version the way hosts store it in the registration record and in
// my_version: build in bits 0-8, stage 9-10, bug-fix 11-14, minor 15-18, and
// the major version's low 3 bits in 19-21 with its high bits from bit 26
// (for majors below 8 that is a plain major << 19).
#define PF_VERSION(major, minor, bug, stage, build)                                  \
    ((((A_u_long)(major)&0x7u) << 19) | ((((A_u_long)(major) >> 3) & 0x3Fu) << 26) | \
     (((A_u_long)(minor)&0xFu) << 15) | (((A_u_long)(bug)&0xFu) << 11) |             \
     (((A_u_long)(stage)&0x3u) << 9) | ((A_u_long)(build)&0x1FFu))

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
    // The user cancelled: the host's answer to an interrupted command.
    PF_Interrupt_CANCEL = 517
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
    PF_Cmd_EVENT = 15,
    PF_Cmd_GET_EXTERNAL_DEPENDENCIES = 16,
    PF_Cmd_COMPLETELY_GENERAL = 17,
    PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
    PF_Cmd_AUDIO_RENDER = 19,
    PF_Cmd_AUDIO_SETUP = 20,
    PF_Cmd_AUDIO_SETDOWN = 21,
    PF_Cmd_ARBITRARY_CALLBACK = 22,
    PF_Cmd_SMART_PRE_RENDER = 23,
    PF_Cmd_SMART_RENDER = 24,
    PF_Cmd_NUM_CMDS = 34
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

enum {
    PF_OutFlag2_NONE = 0,
    PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
    PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
    PF_OutFlag2_I_MIX_GUID_DEPENDENCIES = 1L << 21,
    PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27
};

enum {
    PF_ParamFlag_NONE = 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1,
    PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS = 1L << 7
};

enum { PF_PUI_NONE = 0, PF_PUI_DISABLED = 1L << 5 };

enum {
    PF_ValueDisplayFlag_NONE = 0,
    PF_ValueDisplayFlag_PERCENT = 1L << 0,
    PF_ValueDisplayFlag_PIXEL = 1L << 1
};

enum { PF_WorldFlag_DEEP = 1L << 0, PF_WorldFlag_WRITEABLE = 1L << 1 };

enum {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1L << 0,
    PF_NewWorldFlag_DEEP_PIXELS = 1L << 1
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
} PF_LRect;
typedef PF_LRect PF_Rect;
typedef PF_LRect PF_UnionableRect;

typedef struct {
    A_long h, v;
} PF_Point;

typedef struct {
    A_long num;
    A_u_long den;
} PF_RationalScale;

typedef struct {
    A_short major;
    A_short minor;
} PF_SpecVersion;

typedef struct {
    A_u_char alpha, red, green, blue;
} PF_Pixel;
typedef PF_Pixel PF_Pixel8;
typedef PF_Pixel* PF_PixelPtr;

typedef struct {
    A_u_short alpha, red, green, blue;
} PF_Pixel16;

#define PF_MAX_CHAN8 255
#define PF_MAX_CHAN16 32768

// 32 bits per channel: white is 1.0, and values beyond 0..1 are colours too
// (above white, or below black).
typedef float PF_FpShort;
typedef struct {
    PF_FpShort alpha, red, green, blue;
} PF_PixelFloat;
typedef PF_PixelFloat PF_Pixel32;

// A world's pixel layout, as the world suite reports it: four bytes in
// memory read as text ('argb', 'ae16', 'ae32'), little-endian.
typedef A_long PF_PixelFormat;
enum {
    PF_PixelFormat_ARGB32 = 0x62677261,
    PF_PixelFormat_ARGB64 = 0x36316561,
    PF_PixelFormat_ARGB128 = 0x32336561
};

// Hue in degrees, lightness and saturation from 0 to 1, each 16.16.
typedef PF_Fixed PF_HLS_Pixel[3];

// An audio buffer. The effect renders no sound, so only its size and
// alignment matter here: they place the members that follow it.
typedef struct {
    alignas(8) A_u_char opaque[32];
} PF_SoundWorld;

// A block of pixels: a layer, an output buffer or a temporary world.
// `data` points at the top-left pixel; rows are `rowbytes` apart.
typedef struct PF_LayerDef {
    void* reserved0;
    void* reserved1;
    PF_WorldFlags world_flags;
    PF_PixelPtr data;
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_UnionableRect extent_hint;
    void* platform_ref;
    A_long reserved_long1;
    void* reserved_long4;
    PF_RationalScale pix_aspect_ratio;
    void* reserved_long2;
    A_long origin_x;
    A_long origin_y;
    A_long reserved_long3;
    A_long dephault;
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

// How subpixel_sample composites; all zero means plain sampling.
typedef struct {
    PF_TransferMode xfer;
    A_long rand_seed;
    A_u_char opacity;
    PF_Boolean rgb_only;
    A_u_short opacitySu;
} PF_CompositeMode;

// Sampling parameter block of subpixel_sample; the host reads `src` and
// treats the remaining zero members as "plain bilinear, no compositing".
typedef struct {
    PF_Fixed x_radius;
    PF_Fixed y_radius;
    PF_Fixed area;
    PF_EffectWorld* src;
    PF_SampleEdgeBehav samp_behave;
    A_long allow_asynch;
    A_long motion_blur;
    PF_CompositeMode comp_mode;
    PF_PixelPtr mask0;
    A_u_char* fcm_table;
    A_u_char* fcd_table;
    A_long reserved[8];
} PF_SampPB;

// ---------------------------------------------------------------------------
// Parameter definitions

typedef struct {
    PF_ParamValue value;
    A_short num_choices;
    A_short dephault;
    union {
        A_intptr_t reserved;
        const A_char* namesptr;  // the choices, separated by '|'
    } u;
} PF_PopupDef;

typedef struct {
    PF_FpLong value;
    PF_FpLong phase;
    A_char value_desc[32];
    PF_FpShort valid_min;
    PF_FpShort valid_max;
    PF_FpShort slider_min;
    PF_FpShort slider_max;
    PF_FpShort dephault;
    PF_Precision precision;
    PF_ValueDisplayFlags display_flags;
    PF_FSliderFlags fs_flags;
    PF_FpShort curve_tolerance;
    PF_Boolean useExponent;
    PF_FpShort exponent;
} PF_FloatSliderDef;

typedef struct {
    PF_ParamValue value;
    PF_Boolean dephault;
    A_char reserved;
    A_short reserved1;
    union {
        A_intptr_t reserved;
        const A_char* nameptr;  // the text beside the box
    } u;
} PF_CheckBoxDef;

typedef struct {
    PF_Fixed value;
    PF_Fixed dephault;
    PF_Fixed valid_min;
    PF_Fixed valid_max;
} PF_AngleDef;

// The definitions of the kinds of control the effect declares. The host's
// other kinds are smaller than the layer record, which sets the size.
typedef union {
    PF_LayerDef ld;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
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
struct PF_InData;

typedef PF_Err (*PF_IteratePixel8Func)(void* refcon, A_long x, A_long y, PF_Pixel* in,
                                       PF_Pixel* out);
typedef PF_Err (*PF_IteratePixel16Func)(void* refcon, A_long x, A_long y, PF_Pixel16* in,
                                        PF_Pixel16* out);
typedef PF_Err (*PF_IteratePixelFloatFunc)(void* refcon, A_long x, A_long y, PF_PixelFloat* in,
                                           PF_PixelFloat* out);

// Calls pix_fn for every pixel of area in dst (the whole world when area is
// null), with refcon; returns the first error of pix_fn.
typedef PF_Err (*PF_Iterate8Func)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                                  PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst);
typedef PF_Err (*PF_Iterate16Func)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                                   PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                                   PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst);
typedef PF_Err (*PF_IterateFloatFunc)(PF_InData* in_data, A_long progress_base,
                                      A_long progress_final, PF_EffectWorld* src,
                                      const PF_Rect* area, void* refcon,
                                      PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst);

typedef struct {
    PF_FpLong (*atan)(PF_FpLong);
    PF_FpLong (*atan2)(PF_FpLong y, PF_FpLong x);
    PF_FpLong (*ceil)(PF_FpLong);
    PF_FpLong (*cos)(PF_FpLong);
    PF_FpLong (*exp)(PF_FpLong);
    PF_FpLong (*fabs)(PF_FpLong);
    PF_FpLong (*floor)(PF_FpLong);
    PF_FpLong (*fmod)(PF_FpLong x, PF_FpLong y);
    PF_FpLong (*hypot)(PF_FpLong x, PF_FpLong y);
    PF_FpLong (*log)(PF_FpLong);
    PF_FpLong (*log10)(PF_FpLong);
    PF_FpLong (*pow)(PF_FpLong x, PF_FpLong y);
    PF_FpLong (*sin)(PF_FpLong);
    PF_FpLong (*sqrt)(PF_FpLong);
    PF_FpLong (*tan)(PF_FpLong);
    // Formats into a message buffer; the host writes at most
    // PF_MAX_EFFECT_MSG_LEN characters and the NUL.
    A_long (*sprintf)(A_char* dst, const A_char* format, ...);
    A_char* (*strcpy)(A_char* dst, const A_char* src);
    PF_FpLong (*asin)(PF_FpLong);
    PF_FpLong (*acos)(PF_FpLong);
    A_long unused_longA[1];
} PF_ANSICallbacks;

typedef struct {
    PF_Err (*RGBtoHLS)(PF_ProgPtr effect_ref, PF_Pixel* rgb, PF_HLS_Pixel hls);
    PF_Err (*HLStoRGB)(PF_ProgPtr effect_ref, PF_HLS_Pixel hls, PF_Pixel* rgb);
    PF_UnusedCallback RGBtoYIQ;
    PF_UnusedCallback YIQtoRGB;
    PF_UnusedCallback Luminance;
    PF_UnusedCallback Hue;
    PF_UnusedCallback Lightness;
    PF_UnusedCallback Saturation;
} PF_ColorCallbacks;

typedef struct {
    PF_UnusedCallback begin_sampling;
    PF_Err (*subpixel_sample)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                              const PF_SampPB* params, PF_Pixel* dst_pixel);
    PF_UnusedCallback area_sample;
    void* get_batch_func_is_deprecated;
    PF_UnusedCallback end_sampling;
    PF_UnusedCallback composite_rect;
    PF_UnusedCallback blend;
    PF_UnusedCallback convolve;
    // Transfers the whole of src into the whole of dst when both rectangles
    // are null.
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_r,
                   PF_Rect* dst_r);
    PF_UnusedCallback fill;
    PF_UnusedCallback gaussian_kernel;
    PF_Iterate8Func iterate;
    PF_UnusedCallback premultiply;
    PF_UnusedCallback premultiply_color;
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height, PF_NewWorldFlags flags,
                        PF_EffectWorld* world);
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);
    PF_UnusedCallback iterate_origin;
    PF_UnusedCallback iterate_lut;
    PF_UnusedCallback transfer_rect;
    PF_UnusedCallback transform_world;
    PF_UnusedCallback host_new_handle;
    PF_UnusedCallback host_lock_handle;
    PF_UnusedCallback host_unlock_handle;
    PF_UnusedCallback host_dispose_handle;
    PF_UnusedCallback get_callback_addr;
    PF_UnusedCallback app;
    PF_ANSICallbacks ansi;
    PF_ColorCallbacks colorCB;
    PF_UnusedCallback get_platform_data;
    PF_UnusedCallback host_get_handle_size;
    PF_UnusedCallback iterate_origin_non_clip_src;
    PF_UnusedCallback iterate_generic;
    PF_UnusedCallback host_resize_handle;
    PF_Err (*subpixel_sample16)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                const PF_SampPB* params, PF_Pixel16* dst_pixel);
    PF_UnusedCallback area_sample16;
    PF_UnusedCallback fill16;
    PF_UnusedCallback premultiply_color16;
    PF_Iterate16Func iterate16;
    PF_UnusedCallback iterate_origin16;
    PF_UnusedCallback iterate_origin_non_clip_src16;
    PF_UnusedCallback get_pixel_data8;
    PF_UnusedCallback get_pixel_data16;
    A_long reserved[1];
} PF_UtilCallbacks;

typedef struct {
    // A copy of parameter `index` at the given time, for commands that get no
    // parameter array (smart pre-render and smart render); checked in after.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                             A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    // Appends (index -1) one parameter definition; the host copies it.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    // Non-zero (PF_Interrupt_CANCEL) once the user has cancelled the render.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_UnusedCallback progress;
    PF_UnusedCallback register_ui;
    PF_UnusedCallback checkout_layer_audio;
    PF_UnusedCallback checkin_layer_audio;
    PF_UnusedCallback get_audio_data;
    void* reserved_str[3];
    void* reserved[10];
} PF_InteractCallbacks;

// ---------------------------------------------------------------------------
// Per-call records

struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    PF_Quality quality;
    PF_SpecVersion version;
    A_long serial_num;
    A_AppID appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    A_u_long time_scale;
    PF_Field field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    PF_InFlags in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    PF_SoundWorld src_snd;
    struct SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
    PF_Fixed shutter_phase;
};

typedef struct {
    A_u_long my_version;
    A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
    PF_Handle global_data;
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    PF_OutFlags out_flags;
    A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long start_sampL;
    A_long dur_sampL;
    PF_SoundWorld dest_snd;
    PF_OutFlags2 out_flags2;
} PF_OutData;

// ---------------------------------------------------------------------------
// Smart rendering: what `extra` points to in smart pre-render and smart render

enum { PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS = 1 };
typedef A_long PF_ChannelMask;
enum { PF_ChannelMask_ARGB = 15 };
typedef A_long PF_Field;
typedef short PF_RenderOutputFlags;

// What the host asks of an effect, or an effect of its input.
typedef struct {
    PF_LRect rect;  // layer coordinates
    PF_Field field;
    PF_ChannelMask channel_mask;
    PF_Boolean preserve_rgb_of_zero_alpha;
    char unused[3];
    A_long reserved[4];
} PF_RenderRequest;

typedef struct {
    PF_RenderRequest output_request;
    short bitdepth;  // 8, 16 or 32 bits per channel
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
} PF_PreRenderInput;

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct {
    PF_LRect result_rect;      // what the effect will produce of the request
    PF_LRect max_result_rect;  // everything it could ever produce
    PF_Boolean solid;
    PF_Boolean reserved;
    PF_RenderOutputFlags flags;
    void* pre_render_data;
    PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
    PF_LRect result_rect;
    PF_LRect max_result_rect;
    PF_RationalScale par;
    PF_Boolean solid;
    PF_Boolean reservedB[3];
    A_long ref_width;
    A_long ref_height;
    A_long reserved[6];
} PF_CheckoutResult;

typedef struct {
    PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* checkout_result);
    // Mixes bytes that the pixels depend on into the key of the cached frame.
    PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
} PF_PreRenderCallbacks;

typedef struct {
    PF_PreRenderInput* input;
    PF_PreRenderOutput* output;
    PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

typedef struct {
    PF_RenderRequest output_request;
    short bitdepth;
    void* pre_render_data;
    const void* gpu_data;
    A_long what_gpu;
    A_u_long device_index;
} PF_SmartRenderInput;

typedef struct {
    PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                    PF_EffectWorld** pixels);
    PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
    PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct {
    PF_SmartRenderInput* input;
    PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;

// The plug-in's one exported function.
typedef PF_Err (*PF_EntryPointFunc)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                    PF_ParamDef* params[], PF_LayerDef* output, void* extra);

#if defined(_WIN32)
#define PF_EXPORT __declspec(dllexport)
#else
#define PF_EXPORT __attribute__((visibility("default")))
#endif
