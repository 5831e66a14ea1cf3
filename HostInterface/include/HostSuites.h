// Host suites: function tables that a plug-in acquires by name and version
// from the host's basic suite, and releases when it is done with them.
//
// Each table lists every slot of the host's suite in the host's order, so
// the functions the effect calls sit at the host's positions. A suite's
// version number is not the revision in its type's name: "AEGP Item Suite"
// version 13 is the eighth revision of that table, AEGP_ItemSuite8, and its
// version constant is named kAEGPItemSuiteVersion8 accordingly.
#pragma once

#include <cstddef>

#include "HostEffect.h"

// Zero is success: acquireFrom treats any other value from AcquireSuite as a missing suite, and
// AEFX_ReleaseSuite treats any other value from ReleaseSuite as a failed release.
typedef A_long SPErr;
// As wide as A_long, not a C++ bool, so slots that return it keep the return type the host's
// functions use.
typedef A_long SPBoolean;

// The table through which the other tables here are reached. The suite helpers call only
// AcquireSuite and ReleaseSuite; the remaining slots describe the rest of the host's layout.
struct SPBasicSuite {
    // Writes the suite's function table into *suite, or returns non-zero
    // when the host has no suite of that name and version.
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    // Takes the name and version, not the table pointer, so a holder must keep the exact pair it
    // acquired with. Releases must balance acquisitions: AEFX_SuiteScoper acquires once and
    // releases once, and AEGP_SuiteHandler releases only the slots it filled.
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    SPBoolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    // The resized block is returned through new_block and may lie at another address, so use that
    // pointer afterwards and not the old one.
    SPErr (*ReallocateBlock)(void* block, size_t new_size, void** new_block);
    SPErr (*Undefined)(void);
};

// ---------------------------------------------------------------------------
// Effect suites

#define kPFParamUtilsSuite "PF Param Utils Suite"
// Passed to AcquireSuite with the name above. Name, version and struct belong together, because
// the helpers cast the host's untyped pointer to the struct without any check of its layout.
#define kPFParamUtilsSuiteVersion3 3

// Only the first slot has a usable signature. To call another one, replace its placeholder type
// with the real signature in the same position.
struct PF_ParamUtilsSuite3 {
    // The host adopts the definition's ui_flags as the control's state.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index,
                               const PF_ParamDef* defP);
    PF_UnusedCallback PF_GetCurrentState;
    PF_UnusedCallback PF_AreStatesIdentical;
    PF_UnusedCallback PF_IsIdenticalCheckout;
    PF_UnusedCallback PF_FindKeyframeTime;
    PF_UnusedCallback PF_GetKeyframeCount;
    PF_UnusedCallback PF_CheckoutKeyframe;
    PF_UnusedCallback PF_CheckinKeyframe;
    PF_UnusedCallback PF_KeyIndexToTime;
};

#define kPFIterate8Suite "PF Iterate8 Suite"
#define kPFIterate8SuiteVersion1 1

// Five slots, where the 16-bit and float iterate tables have three. iterate_origin_non_clip_src is
// therefore at index 3 here but at index 2 in those, so one table can't stand in for another.
struct PF_Iterate8Suite1 {
    PF_Iterate8Func iterate;
    PF_UnusedCallback iterate_origin;
    PF_UnusedCallback iterate_lut;
    PF_UnusedCallback iterate_origin_non_clip_src;
    PF_UnusedCallback iterate_generic;
};

// Lower-case "iterate16", unlike the "Iterate8" of the 8-bit suite. The string is the lookup key,
// so don't even out the capitals.
#define kPFIterate16Suite "PF iterate16 Suite"
#define kPFIterate16SuiteVersion1 1

struct PF_iterate16Suite1 {
    PF_Iterate16Func iterate;
    PF_UnusedCallback iterate_origin;
    PF_UnusedCallback iterate_origin_non_clip_src;
};

#define kPFColor16Suite "PF Color16 Suite"
#define kPFColor16SuiteVersion1 1

struct PF_ColorCallbacks16Suite1 {
    // PF_HLS_Pixel is an array type in the host's SDK, so hls arrives as a pointer although it has
    // no asterisk, and the result is written through it.
    PF_Err (*RGBtoHLS)(PF_ProgPtr effect_ref, PF_Pixel16* rgb, PF_HLS_Pixel hls);
    // The reverse direction: hls is the input and the pixel behind rgb receives the result.
    PF_Err (*HLStoRGB)(PF_ProgPtr effect_ref, PF_HLS_Pixel hls, PF_Pixel16* rgb);
    PF_UnusedCallback RGBtoYIQ;
    PF_UnusedCallback YIQtoRGB;
    PF_UnusedCallback Luminance;
    PF_UnusedCallback Hue;
    PF_UnusedCallback Lightness;
    PF_UnusedCallback Saturation;
};

// 32 bits per channel. The suite names are spelt as the host spells them.

#define kPFWorldSuite "PF World Suite"
#define kPFWorldSuiteVersion2 2

struct PF_WorldSuite2 {
    // The caller supplies the PF_EffectWorld and the host fills it in. pixel_format sets the
    // channel depth, and clear_pixB asks for the pixels to be cleared first; without it, treat
    // their contents as undefined.
    PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL,
                          PF_Boolean clear_pixB, PF_PixelFormat pixel_format,
                          PF_EffectWorld* worldP);
    // Each world obtained from PF_NewWorld must be handed back here once, on error paths too.
    PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
    PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};

#define kPFIterateFloatSuite "PF iterateFloat Suite"
#define kPFIterateFloatSuiteVersion1 1

struct PF_iterateFloatSuite1 {
    PF_IterateFloatFunc iterate;
    PF_UnusedCallback iterate_origin;
    PF_UnusedCallback iterate_origin_non_clip_src;
};

#define kPFSamplingFloatSuite "PF SamplingFloat Suite"
#define kPFSamplingFloatSuiteVersion1 1

struct PF_SamplingFloatSuite1 {
    PF_UnusedCallback nn_sample_float;
    // Second slot, so the nn_sample_float placeholder before it must stay. x and y are 16.16 fixed
    // point: a position of 1.5 is passed as 1.5 * 65536 = 98304.
    PF_Err (*subpixel_sample_float)(PF_ProgPtr effect_ref, PF_Fixed x, PF_Fixed y,
                                    const PF_SampPB* params, PF_PixelFloat* dst_pixel);
    PF_UnusedCallback area_sample_float;
};

// The macro follows the struct's name, but the host's string is the shorter "PF ColorFloat Suite";
// only the string takes part in the lookup.
#define kPFColorCallbacksFloatSuite "PF ColorFloat Suite"
#define kPFColorCallbacksFloatSuiteVersion1 1

// Same slot order as PF_ColorCallbacks16Suite1, but the pixels are PF_PixelFloat, so the two
// tables are not interchangeable.
struct PF_ColorCallbacksFloatSuite1 {
    PF_Err (*RGBtoHLS)(PF_ProgPtr effect_ref, PF_PixelFloat* rgb, PF_HLS_Pixel hls);
    PF_Err (*HLStoRGB)(PF_ProgPtr effect_ref, PF_HLS_Pixel hls, PF_PixelFloat* rgb);
    PF_UnusedCallback RGBtoYIQ;
    PF_UnusedCallback YIQtoRGB;
    PF_UnusedCallback Luminance;
    PF_UnusedCallback Hue;
    PF_UnusedCallback Lightness;
    PF_UnusedCallback Saturation;
};

// ---------------------------------------------------------------------------
// Project suites: the composition that holds the effect's layer

typedef struct AEGP_LayerOpaque* AEGP_LayerH;
// Like the layer and item handles, a pointer to a struct that is never defined here: it can be
// passed on but not dereferenced, and the compiler rejects one kind of handle where another is
// expected.
typedef struct AEGP_CompOpaque* AEGP_CompH;
typedef struct AEGP_ItemOpaque* AEGP_ItemH;

// A ratio as the project suites give it, e.g. an item's pixel shape.
struct A_Ratio {
    // Convert to floating point before dividing: as integers, 10 / 11 gives 0 instead of about
    // 0.909.
    A_long num;
    // Unsigned while num is signed, so mixed integer arithmetic can turn a negative num into a
    // large positive value. Check for zero before dividing.
    A_u_long den;
};

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
#define kAEGPPFInterfaceSuiteVersion1 1

struct AEGP_PFInterfaceSuite1 {
    // The first step from an effect to its composition's size: effect_ref gives the layer,
    // AEGP_GetLayerParentComp the comp, AEGP_GetItemFromComp the item, and the item suite its
    // dimensions and pixel shape.
    A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);
    PF_UnusedCallback AEGP_GetNewEffectForEffect;
    PF_UnusedCallback AEGP_ConvertEffectToCompTime;
    PF_UnusedCallback AEGP_GetEffectCamera;
    PF_UnusedCallback AEGP_GetEffectCameraMatrix;
};

#define kAEGPLayerSuite "AEGP Layer Suite"
#define kAEGPLayerSuiteVersion1 5

struct AEGP_LayerSuite1 {
    PF_UnusedCallback AEGP_GetCompNumLayers;
    PF_UnusedCallback AEGP_GetCompLayerByIndex;
    PF_UnusedCallback AEGP_GetActiveLayer;
    PF_UnusedCallback AEGP_GetLayerIndex;
    PF_UnusedCallback AEGP_GetLayerSourceItem;
    // Index 5, after five placeholders. With 8-byte function pointers that is byte offset 40;
    // dropping one placeholder would make this call land on the host's AEGP_GetLayerSourceItem.
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layerH, AEGP_CompH* compPH);
    PF_UnusedCallback AEGP_GetLayerName;
    PF_UnusedCallback AEGP_GetLayerQuality;
    PF_UnusedCallback AEGP_SetLayerQuality;
    PF_UnusedCallback AEGP_GetLayerFlags;
    PF_UnusedCallback AEGP_SetLayerFlag;
    PF_UnusedCallback AEGP_IsLayerVideoReallyOn;
    PF_UnusedCallback AEGP_IsLayerAudioReallyOn;
    PF_UnusedCallback AEGP_GetLayerCurrentTime;
    PF_UnusedCallback AEGP_GetLayerInPoint;
    PF_UnusedCallback AEGP_GetLayerDuration;
    PF_UnusedCallback AEGP_SetLayerInPointAndDuration;
    PF_UnusedCallback AEGP_GetLayerOffset;
    PF_UnusedCallback AEGP_SetLayerOffset;
    PF_UnusedCallback AEGP_GetLayerStretch;
    PF_UnusedCallback AEGP_SetLayerStretch;
    PF_UnusedCallback AEGP_GetLayerTransferMode;
    PF_UnusedCallback AEGP_SetLayerTransferMode;
    PF_UnusedCallback AEGP_IsAddLayerValid;
    PF_UnusedCallback AEGP_AddLayer;
    PF_UnusedCallback AEGP_ReorderLayer;
    PF_UnusedCallback AEGP_GetLayerMaskedBounds;
    PF_UnusedCallback AEGP_GetLayerObjectType;
    PF_UnusedCallback AEGP_IsLayer3D;
    PF_UnusedCallback AEGP_IsLayer2D;
    PF_UnusedCallback AEGP_IsVideoActive;
    PF_UnusedCallback AEGP_IsLayerUsedAsTrackMatte;
    PF_UnusedCallback AEGP_DoesLayerHaveTrackMatte;
    PF_UnusedCallback AEGP_ConvertCompToLayerTime;
    PF_UnusedCallback AEGP_GetLayerDancingRandValue;
    PF_UnusedCallback AEGP_GetLayerID;
    PF_UnusedCallback AEGP_GetLayerToWorldXform;
    PF_UnusedCallback AEGP_GetLayerToWorldXformFromView;
    PF_UnusedCallback AEGP_SetLayerName;
};

#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersion1 4

struct AEGP_CompSuite1 {
    PF_UnusedCallback AEGP_GetCompFromItem;
    // Needed because the size and pixel aspect ratio are asked of an item, not of a comp handle.
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH compH, AEGP_ItemH* itemPH);
    PF_UnusedCallback AEGP_GetCompDownsampleFactor;
    PF_UnusedCallback AEGP_GetCompBGColor;
    PF_UnusedCallback AEGP_GetCompFlags;
    PF_UnusedCallback AEGP_GetCompFramerate;
    PF_UnusedCallback AEGP_GetCompShutterAnglePhase;
    PF_UnusedCallback AEGP_GetCompShutterFrameRange;
    PF_UnusedCallback AEGP_GetCompWorkAreaStart;
    PF_UnusedCallback AEGP_GetCompWorkAreaDuration;
    PF_UnusedCallback AEGP_SetCompWorkAreaStartAndDuration;
    PF_UnusedCallback AEGP_CreateSolidInComp;
    PF_UnusedCallback AEGP_CreateComp;
    PF_UnusedCallback AEGP_GetNewCollectionFromCompSelection;
    PF_UnusedCallback AEGP_SetSelection;
    PF_UnusedCallback AEGP_SetCompDisplayStartTime;
    PF_UnusedCallback AEGP_SetCompDuration;
};

#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion8 13

struct AEGP_ItemSuite8 {
    PF_UnusedCallback AEGP_GetFirstProjItem;
    PF_UnusedCallback AEGP_GetNextProjItem;
    PF_UnusedCallback AEGP_GetActiveItem;
    PF_UnusedCallback AEGP_IsItemSelected;
    PF_UnusedCallback AEGP_SelectItem;
    PF_UnusedCallback AEGP_GetItemType;
    PF_UnusedCallback AEGP_GetTypeName;
    PF_UnusedCallback AEGP_GetItemName;
    PF_UnusedCallback AEGP_SetItemName;
    PF_UnusedCallback AEGP_GetItemID;
    PF_UnusedCallback AEGP_GetItemFlags;
    PF_UnusedCallback AEGP_SetItemUseProxy;
    PF_UnusedCallback AEGP_GetItemParentFolder;
    PF_UnusedCallback AEGP_SetItemParentFolder;
    PF_UnusedCallback AEGP_GetItemDuration;
    PF_UnusedCallback AEGP_GetItemCurrentTime;
    // Index 16, so all sixteen placeholders above count towards its position. Width and height
    // come back through separate pointers.
    A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH itemH, A_long* widthPL, A_long* heightPL);
    // The ratio is written into an A_Ratio that the caller provides.
    A_Err (*AEGP_GetItemPixelAspectRatio)(AEGP_ItemH itemH, A_Ratio* pixelAspectRatio);
    PF_UnusedCallback AEGP_DeleteItem;
    PF_UnusedCallback AEGP_CreateNewFolder;
    PF_UnusedCallback AEGP_SetItemCurrentTime;
    PF_UnusedCallback AEGP_GetItemCommentLength;
    PF_UnusedCallback AEGP_GetItemComment;
    PF_UnusedCallback AEGP_SetItemComment;
    PF_UnusedCallback AEGP_GetItemLabel;
    PF_UnusedCallback AEGP_SetItemLabel;
    PF_UnusedCallback AEGP_GetItemMRUView;
};
