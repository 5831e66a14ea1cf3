// Every function-pointer slot of the callback records and suites that the
// probe hands to the effect, by offset and name. Slots the probe does not
// serve hold a trap of their own, which reports the slot by table and name,
// so a call that the effect's declarations send to the wrong slot is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "HostLayout.h"

// Describes the layout of callback tables as constant data and generates from it, at compile time,
// one trap function for each listed slot. The slot arrays give byte offsets and names, kTables
// gathers them in TableId order, and fillWithTraps walks one row of kTables to plant the traps in
// a block of memory. A trap carries its table and slot index as template arguments, so when called
// it can pass them to reportTrap before returning kTrapError. A filling writes over each listed
// slot, so functions that are to answer for real have to be put in after it.
struct Slot {
    // Bytes from the start of the slot's own table. It is stored rather than worked out as index
    // times 8 because a table may have a gap: in kUtilSlots index 26 is get_platform_data at 432,
    // not at 208.
    std::size_t offset;
    // Unique only within its table: "iterate", for one, stands in several, so a report needs the
    // table's name as well.
    const char* name;
};

// One row of kTables. It points at a slot array without owning or copying it; those arrays are
// constants at namespace scope and last as long as the program.
struct SlotTable {
    const char* name;
    const Slot* slots;
    // Number of entries in `slots`, not a size in bytes. It sets how many traps are generated, so
    // an entry counted here is an entry filled.
    std::size_t count;
};

// The reserved entries are listed too, so that a call landing on one of them is reported by name
// like the rest.
constexpr Slot kInteractSlots[] = {
    {0, "checkout_param"},
    {8, "checkin_param"},
    {16, "add_param"},
    {24, "abort"},
    {32, "progress"},
    {40, "register_ui"},
    {48, "checkout_layer_audio"},
    {56, "checkin_layer_audio"},
    {64, "get_audio_data"},
    {72, "reserved_str[0]"},
    {80, "reserved_str[1]"},
    {88, "reserved_str[2]"},
    {96, "reserved[0]"},
    {104, "reserved[1]"},
    {112, "reserved[2]"},
    {120, "reserved[3]"},
    {128, "reserved[4]"},
    {136, "reserved[5]"},
    {144, "reserved[6]"},
    {152, "reserved[7]"},
    {160, "reserved[8]"},
    {168, "reserved[9]"},
};

// PF_UtilCallbacks without its two embedded tables (208 to 431), which have
// tables of their own below.
constexpr Slot kUtilSlots[] = {
    {0, "begin_sampling"},
    {8, "subpixel_sample"},
    {16, "area_sample"},
    {24, "get_batch_func_is_deprecated"},
    {32, "end_sampling"},
    {40, "composite_rect"},
    {48, "blend"},
    {56, "convolve"},
    {64, "copy"},
    {72, "fill"},
    {80, "gaussian_kernel"},
    {88, "iterate"},
    {96, "premultiply"},
    {104, "premultiply_color"},
    {112, "new_world"},
    {120, "dispose_world"},
    {128, "iterate_origin"},
    {136, "iterate_lut"},
    {144, "transfer_rect"},
    {152, "transform_world"},
    {160, "host_new_handle"},
    {168, "host_lock_handle"},
    {176, "host_unlock_handle"},
    {184, "host_dispose_handle"},
    {192, "get_callback_addr"},
    {200, "app"},
    {432, "get_platform_data"},
    {440, "host_get_handle_size"},
    {448, "iterate_origin_non_clip_src"},
    {456, "iterate_generic"},
    {464, "host_resize_handle"},
    {472, "subpixel_sample16"},
    {480, "area_sample16"},
    {488, "fill16"},
    {496, "premultiply_color16"},
    {504, "iterate16"},
    {512, "iterate_origin16"},
    {520, "iterate_origin_non_clip_src16"},
    {528, "get_pixel_data8"},
    {536, "get_pixel_data16"},
};

// Offsets here count from the start of this embedded table, not from the record around it. Filling
// it with the outer record's base would write over begin_sampling and the slots after it.
constexpr Slot kAnsiSlots[] = {
    {0, "atan"},      {8, "atan2"},    {16, "ceil"},  {24, "cos"},   {32, "exp"},
    {40, "fabs"},     {48, "floor"},   {56, "fmod"},  {64, "hypot"}, {72, "log"},
    {80, "log10"},    {88, "pow"},     {96, "sin"},   {104, "sqrt"}, {112, "tan"},
    {120, "sprintf"}, {128, "strcpy"}, {136, "asin"}, {144, "acos"},
};

// The second embedded table, again with offsets from its own start, so it needs its own base
// address.
constexpr Slot kColorSlots[] = {
    {0, "RGBtoHLS"},   {8, "HLStoRGB"}, {16, "RGBtoYIQ"},  {24, "YIQtoRGB"},
    {32, "Luminance"}, {40, "Hue"},     {48, "Lightness"}, {56, "Saturation"},
};

// The slot named "Undefined" is listed as well and so gets a trap of its own.
constexpr Slot kBasicSlots[] = {
    {0, "AcquireSuite"}, {8, "ReleaseSuite"},     {16, "IsEqual"},   {24, "AllocateBlock"},
    {32, "FreeBlock"},   {40, "ReallocateBlock"}, {48, "Undefined"},
};

constexpr Slot kLayerSuiteSlots[] = {
    {0, "AEGP_GetCompNumLayers"},
    {8, "AEGP_GetCompLayerByIndex"},
    {16, "AEGP_GetActiveLayer"},
    {24, "AEGP_GetLayerIndex"},
    {32, "AEGP_GetLayerSourceItem"},
    {40, "AEGP_GetLayerParentComp"},
    {48, "AEGP_GetLayerName"},
    {56, "AEGP_GetLayerQuality"},
    {64, "AEGP_SetLayerQuality"},
    {72, "AEGP_GetLayerFlags"},
    {80, "AEGP_SetLayerFlag"},
    {88, "AEGP_IsLayerVideoReallyOn"},
    {96, "AEGP_IsLayerAudioReallyOn"},
    {104, "AEGP_GetLayerCurrentTime"},
    {112, "AEGP_GetLayerInPoint"},
    {120, "AEGP_GetLayerDuration"},
    {128, "AEGP_SetLayerInPointAndDuration"},
    {136, "AEGP_GetLayerOffset"},
    {144, "AEGP_SetLayerOffset"},
    {152, "AEGP_GetLayerStretch"},
    {160, "AEGP_SetLayerStretch"},
    {168, "AEGP_GetLayerTransferMode"},
    {176, "AEGP_SetLayerTransferMode"},
    {184, "AEGP_IsAddLayerValid"},
    {192, "AEGP_AddLayer"},
    {200, "AEGP_ReorderLayer"},
    {208, "AEGP_GetLayerMaskedBounds"},
    {216, "AEGP_GetLayerObjectType"},
    {224, "AEGP_IsLayer3D"},
    {232, "AEGP_IsLayer2D"},
    {240, "AEGP_IsVideoActive"},
    {248, "AEGP_IsLayerUsedAsTrackMatte"},
    {256, "AEGP_DoesLayerHaveTrackMatte"},
    {264, "AEGP_ConvertCompToLayerTime"},
    {272, "AEGP_GetLayerDancingRandValue"},
    {280, "AEGP_GetLayerID"},
    {288, "AEGP_GetLayerToWorldXform"},
    {296, "AEGP_GetLayerToWorldXformFromView"},
    {304, "AEGP_SetLayerName"},
};

constexpr Slot kCompSuiteSlots[] = {
    {0, "AEGP_GetCompFromItem"},
    {8, "AEGP_GetItemFromComp"},
    {16, "AEGP_GetCompDownsampleFactor"},
    {24, "AEGP_GetCompBGColor"},
    {32, "AEGP_GetCompFlags"},
    {40, "AEGP_GetCompFramerate"},
    {48, "AEGP_GetCompShutterAnglePhase"},
    {56, "AEGP_GetCompShutterFrameRange"},
    {64, "AEGP_GetCompWorkAreaStart"},
    {72, "AEGP_GetCompWorkAreaDuration"},
    {80, "AEGP_SetCompWorkAreaStartAndDuration"},
    {88, "AEGP_CreateSolidInComp"},
    {96, "AEGP_CreateComp"},
    {104, "AEGP_GetNewCollectionFromCompSelection"},
    {112, "AEGP_SetSelection"},
    {120, "AEGP_SetCompDisplayStartTime"},
    {128, "AEGP_SetCompDuration"},
};

constexpr Slot kItemSuiteSlots[] = {
    {0, "AEGP_GetFirstProjItem"},     {8, "AEGP_GetNextProjItem"},
    {16, "AEGP_GetActiveItem"},       {24, "AEGP_IsItemSelected"},
    {32, "AEGP_SelectItem"},          {40, "AEGP_GetItemType"},
    {48, "AEGP_GetTypeName"},         {56, "AEGP_GetItemName"},
    {64, "AEGP_SetItemName"},         {72, "AEGP_GetItemID"},
    {80, "AEGP_GetItemFlags"},        {88, "AEGP_SetItemUseProxy"},
    {96, "AEGP_GetItemParentFolder"}, {104, "AEGP_SetItemParentFolder"},
    {112, "AEGP_GetItemDuration"},    {120, "AEGP_GetItemCurrentTime"},
    {128, "AEGP_GetItemDimensions"},  {136, "AEGP_GetItemPixelAspectRatio"},
    {144, "AEGP_DeleteItem"},         {152, "AEGP_CreateNewFolder"},
    {160, "AEGP_SetItemCurrentTime"}, {168, "AEGP_GetItemCommentLength"},
    {176, "AEGP_GetItemComment"},     {184, "AEGP_SetItemComment"},
    {192, "AEGP_GetItemLabel"},       {200, "AEGP_SetItemLabel"},
    {208, "AEGP_GetItemMRUView"},
};

constexpr Slot kPFInterfaceSuiteSlots[] = {
    {0, "AEGP_GetEffectLayer"},           {8, "AEGP_GetNewEffectForEffect"},
    {16, "AEGP_ConvertEffectToCompTime"}, {24, "AEGP_GetEffectCamera"},
    {32, "AEGP_GetEffectCameraMatrix"},
};

constexpr Slot kParamUtilsSuiteSlots[] = {
    {0, "PF_UpdateParamUI"},        {8, "PF_GetCurrentState"},   {16, "PF_AreStatesIdentical"},
    {24, "PF_IsIdenticalCheckout"}, {32, "PF_FindKeyframeTime"}, {40, "PF_GetKeyframeCount"},
    {48, "PF_CheckoutKeyframe"},    {56, "PF_CheckinKeyframe"},  {64, "PF_KeyIndexToTime"},
};

// iterate_lut sits at 16 here and pushes iterate_origin_non_clip_src to 24, while the 16-bit and
// float tables have the latter at 16. The three lists are therefore not interchangeable.
constexpr Slot kIterate8SuiteSlots[] = {
    {0, "iterate"},          {8, "iterate_origin"},
    {16, "iterate_lut"},     {24, "iterate_origin_non_clip_src"},
    {32, "iterate_generic"},
};

constexpr Slot kIterate16SuiteSlots[] = {
    {0, "iterate"},
    {8, "iterate_origin"},
    {16, "iterate_origin_non_clip_src"},
};

// Same names and offsets as kColorSlots, but a separate table, so that a report tells the two
// apart by table name.
constexpr Slot kColor16SuiteSlots[] = {
    {0, "RGBtoHLS"},   {8, "HLStoRGB"}, {16, "RGBtoYIQ"},  {24, "YIQtoRGB"},
    {32, "Luminance"}, {40, "Hue"},     {48, "Lightness"}, {56, "Saturation"},
};

constexpr Slot kIterateFloatSuiteSlots[] = {
    {0, "iterate"},
    {8, "iterate_origin"},
    {16, "iterate_origin_non_clip_src"},
};

constexpr Slot kSamplingFloatSuiteSlots[] = {
    {0, "nn_sample_float"},
    {8, "subpixel_sample_float"},
    {16, "area_sample_float"},
};

// Indices into kTables, and the values to give as the `Table` template argument. The order must
// match the rows of kTables: two swapped entries would still compile, but traps would go to the
// wrong offsets under the wrong names. The enum is unscoped over std::size_t, so its values
// convert to that argument without a cast.
enum TableId : std::size_t {
    kInteractTable,
    kUtilTable,
    kAnsiTable,
    kColorTable,
    kBasicTable,
    kLayerSuite,
    kCompSuite,
    kItemSuite,
    kPFInterfaceSuite,
    kParamUtilsSuite,
    kIterate8Suite,
    kIterate16Suite,
    kColor16Suite,
    kIterateFloatSuite,
    kSamplingFloatSuite,
    // Has to stay last, as its value is the number of tables before it and the bound of kTables.
    kTableCount
};

// Takes the count from the array itself, so adding a slot needs no second edit. `slots` must be
// the array's own name: with a pointer, sizeof would give the pointer's size and a wrong count.
#define PELLUX_SLOT_TABLE(title, slots) \
    { title, slots, sizeof slots / sizeof slots[0] }
// The bound catches a surplus row at compile time, but not a missing one: the last row would then
// be zeroed, with a null name and a count of 0, and filling that table would plant nothing.
constexpr SlotTable kTables[kTableCount] = {
    PELLUX_SLOT_TABLE("PF_InteractCallbacks", kInteractSlots),
    PELLUX_SLOT_TABLE("PF_UtilCallbacks", kUtilSlots),
    PELLUX_SLOT_TABLE("PF_ANSICallbacks", kAnsiSlots),
    PELLUX_SLOT_TABLE("PF_ColorCallbacks", kColorSlots),
    PELLUX_SLOT_TABLE("SPBasicSuite", kBasicSlots),
    PELLUX_SLOT_TABLE("AEGP_LayerSuite1", kLayerSuiteSlots),
    PELLUX_SLOT_TABLE("AEGP_CompSuite1", kCompSuiteSlots),
    PELLUX_SLOT_TABLE("AEGP_ItemSuite8", kItemSuiteSlots),
    PELLUX_SLOT_TABLE("AEGP_PFInterfaceSuite1", kPFInterfaceSuiteSlots),
    PELLUX_SLOT_TABLE("PF_ParamUtilsSuite3", kParamUtilsSuiteSlots),
    PELLUX_SLOT_TABLE("PF_Iterate8Suite1", kIterate8SuiteSlots),
    PELLUX_SLOT_TABLE("PF_iterate16Suite1", kIterate16SuiteSlots),
    PELLUX_SLOT_TABLE("PF_ColorCallbacks16Suite1", kColor16SuiteSlots),
    PELLUX_SLOT_TABLE("PF_iterateFloatSuite1", kIterateFloatSuiteSlots),
    PELLUX_SLOT_TABLE("PF_SamplingFloatSuite1", kSamplingFloatSuiteSlots),
};
#undef PELLUX_SLOT_TABLE

// The error a trap returns: no code the host defines, so it cannot pass for
// a real answer.
constexpr std::int32_t kTrapError = layout::fourCC('T', 'R', 'A', 'P');

// Called by every trap; defined by the probe.
void reportTrap(std::size_t table, std::size_t slot);

// Each pair of arguments makes a distinct function, which is how a bare function pointer can know
// its slot. It declares no parameters because it stands in for functions of many signatures and
// looks at none of their arguments.
template <std::size_t Table, std::size_t Index>
std::int32_t trap() {
    // Passes positions, not byte offsets: for get_platform_data that is slot 26 of kUtilTable,
    // whose name is kTables[1].slots[26].name.
    reportTrap(Table, Index);
    return kTrapError;
}

// Does the work for the overload below, which supplies the indices. The fold over the comma
// operator expands to one putFunction call per index, in rising order, and to nothing for an empty
// sequence. The index must be a template argument, since &trap<Table, Index> names a different
// function each time and a run-time loop could not form it.
template <std::size_t Table, std::size_t... Index>
void fillWithTraps(unsigned char* base, std::index_sequence<Index...>) {
    (putFunction(base, kTables[Table].slots[Index].offset, &trap<Table, Index>), ...);
}

// Puts a trap into every slot of table `Table`, the table starting at `base`.
template <std::size_t Table>
void fillWithTraps(unsigned char* base) {
    // The count is a constant expression, so it can size the sequence. For kIterate16Suite it is
    // 3, giving indices 0, 1, 2 and traps at offsets 0, 8 and 16. The memory at `base` must reach
    // past the table's last listed slot, here 24 bytes with 8-byte pointers.
    fillWithTraps<Table>(base, std::make_index_sequence<kTables[Table].count>());
}
