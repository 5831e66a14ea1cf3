// The host's published binary layout of the effect interface on 64-bit
// Windows and macOS, one row per fact: offsets and sizes in bytes, suite
// slots by index (8 bytes each), names, version numbers and constants.
//
// This file is a table, not a self-contained header: LayoutTest.cpp includes
// it inside the function that gathers the facts, with these row macros
// defined:
//   LAYOUT_RECORD(Type, size, alignment)
//   LAYOUT_FIELD(Type, member, offset, size)        member may be nested: a.b
//   LAYOUT_FIELD_IF_DECLARED(Type, member, offset, size)
//                                                   checked only when declared
//   LAYOUT_SAME_TYPE(Type, OtherName)
//   LAYOUT_SUITE(Type, nameMacro, name, versionMacro, version, slotCount)
//   LAYOUT_SLOT(Type, function, slot)
//   LAYOUT_CONSTANT(expression, value)
// A nested member's offset is written as the sum of the published offsets of
// its enclosing member and of the member inside it.

// ---------------------------------------------------------------------------
// Records

LAYOUT_RECORD(PF_InData, 408, 8);
// The callback table is embedded by value, not reached through a pointer: it fills bytes 0 to 175,
// which is the full 176 bytes of the PF_InteractCallbacks record below. A change to the size of
// that record would therefore move every later member of PF_InData.
LAYOUT_FIELD(PF_InData, inter, 0, 176);
// The first 0 is where inter starts and the second is the member's own offset in
// PF_InteractCallbacks. Because inter starts at 0, these three sums equal the offsets in that
// record's own rows, and the two sets must stay in step.
LAYOUT_FIELD(PF_InData, inter.checkout_param, 0 + 0, 8);
LAYOUT_FIELD(PF_InData, inter.checkin_param, 0 + 8, 8);
LAYOUT_FIELD(PF_InData, inter.add_param, 0 + 16, 8);
LAYOUT_FIELD(PF_InData, utils, 176, 8);
LAYOUT_FIELD(PF_InData, effect_ref, 184, 8);
LAYOUT_FIELD(PF_InData, quality, 192, 4);
LAYOUT_FIELD(PF_InData, version, 196, 4);
// The two halves restate the PF_SpecVersion rows with 196 added: major at 196, minor at 198,
// together the 4 bytes of version. serial_num can then follow at 200 with no gap.
LAYOUT_FIELD(PF_InData, version.major, 196 + 0, 2);
LAYOUT_FIELD(PF_InData, version.minor, 196 + 2, 2);
LAYOUT_FIELD(PF_InData, serial_num, 200, 4);
LAYOUT_FIELD(PF_InData, appl_id, 204, 4);
LAYOUT_FIELD(PF_InData, num_params, 208, 4);
LAYOUT_FIELD(PF_InData, reserved, 212, 4);
LAYOUT_FIELD(PF_InData, what_cpu, 216, 4);
LAYOUT_FIELD(PF_InData, what_fpu, 220, 4);
LAYOUT_FIELD(PF_InData, current_time, 224, 4);
LAYOUT_FIELD(PF_InData, time_step, 228, 4);
LAYOUT_FIELD(PF_InData, total_time, 232, 4);
LAYOUT_FIELD(PF_InData, local_time_step, 236, 4);
LAYOUT_FIELD(PF_InData, time_scale, 240, 4);
LAYOUT_FIELD(PF_InData, field, 244, 4);
LAYOUT_FIELD(PF_InData, shutter_angle, 248, 4);
LAYOUT_FIELD(PF_InData, width, 252, 4);
LAYOUT_FIELD(PF_InData, height, 256, 4);
// The 16 bytes are the size of PF_LRect, whose alignment is 4. That lets the rectangle start at
// 260, which is not a multiple of 8, and end at 276, where output_origin_x begins.
LAYOUT_FIELD(PF_InData, extent_hint, 260, 16);
LAYOUT_FIELD(PF_InData, output_origin_x, 276, 4);
LAYOUT_FIELD(PF_InData, output_origin_y, 280, 4);
// 284 is a multiple of 4 but not of 8. It suits a pair of 4-byte numbers such as PF_RationalScale
// (size 8, alignment 4). An 8-byte floating-point number would be aligned to 288 on these
// platforms and push the members after it out of place.
LAYOUT_FIELD(PF_InData, downsample_x, 284, 8);
LAYOUT_FIELD(PF_InData, downsample_y, 292, 8);
LAYOUT_FIELD(PF_InData, pixel_aspect_ratio, 300, 8);
LAYOUT_FIELD(PF_InData, in_flags, 308, 4);
LAYOUT_FIELD(PF_InData, global_data, 312, 8);
LAYOUT_FIELD(PF_InData, sequence_data, 320, 8);
LAYOUT_FIELD(PF_InData, frame_data, 328, 8);
LAYOUT_FIELD(PF_InData, start_sampL, 336, 4);
LAYOUT_FIELD(PF_InData, dur_sampL, 340, 4);
LAYOUT_FIELD(PF_InData, total_sampL, 344, 4);
// total_sampL ends at 348, but the record starts at the next multiple of 8, so bytes 348 to 351
// are a gap. Its 32 bytes then run to 384, where pica_basicP needs no further gap.
LAYOUT_FIELD(PF_InData, src_snd, 352, 32);
LAYOUT_FIELD(PF_InData, pica_basicP, 384, 8);
LAYOUT_FIELD(PF_InData, pre_effect_source_origin_x, 392, 4);
LAYOUT_FIELD(PF_InData, pre_effect_source_origin_y, 396, 4);
// The last member ends at 404, and the record's alignment of 8 rounds the size up to 408. A
// further 4-byte member placed here would leave the size unchanged, so the size row by itself
// cannot prove that the tail is right.
LAYOUT_FIELD(PF_InData, shutter_phase, 400, 4);

LAYOUT_RECORD(PF_InteractCallbacks, 176, 8);
LAYOUT_FIELD(PF_InteractCallbacks, checkout_param, 0, 8);
LAYOUT_FIELD(PF_InteractCallbacks, checkin_param, 8, 8);
LAYOUT_FIELD(PF_InteractCallbacks, add_param, 16, 8);
LAYOUT_FIELD(PF_InteractCallbacks, abort, 24, 8);
LAYOUT_FIELD(PF_InteractCallbacks, progress, 32, 8);
LAYOUT_FIELD(PF_InteractCallbacks, register_ui, 40, 8);
LAYOUT_FIELD(PF_InteractCallbacks, checkout_layer_audio, 48, 8);
LAYOUT_FIELD(PF_InteractCallbacks, checkin_layer_audio, 56, 8);
LAYOUT_FIELD(PF_InteractCallbacks, get_audio_data, 64, 8);
// The callbacks before this take nine 8-byte slots, 9 * 8 = 72. This block has the room of three
// more slots and the next of ten: 72 + 24 + 80 = 176. Shrinking either one would shift utils and
// what follows it in PF_InData.
LAYOUT_FIELD(PF_InteractCallbacks, reserved_str, 72, 24);
LAYOUT_FIELD(PF_InteractCallbacks, reserved, 96, 80);

LAYOUT_RECORD(PF_OutData, 408, 8);
// PF_OutData has the same total size as PF_InData, 408 bytes, but shares none of its arrangement.
// For example, global_data is at 40 here and at 312 there, so equal sizes say nothing about the
// two being interchangeable.
LAYOUT_FIELD(PF_OutData, my_version, 0, 4);
LAYOUT_FIELD(PF_OutData, name, 4, 32);
// name ends at 4 + 32 = 36, and the 8-byte alignment of this member moves it on to 40. The same
// rounding separates num_params from sequence_data (52 to 56) and flat_sdata_size from frame_data
// (68 to 72).
LAYOUT_FIELD(PF_OutData, global_data, 40, 8);
LAYOUT_FIELD(PF_OutData, num_params, 48, 4);
LAYOUT_FIELD(PF_OutData, sequence_data, 56, 8);
LAYOUT_FIELD(PF_OutData, flat_sdata_size, 64, 4);
LAYOUT_FIELD(PF_OutData, frame_data, 72, 8);
LAYOUT_FIELD(PF_OutData, width, 80, 4);
LAYOUT_FIELD(PF_OutData, height, 84, 4);
LAYOUT_FIELD(PF_OutData, origin, 88, 8);
LAYOUT_FIELD(PF_OutData, out_flags, 96, 4);
// The text buffer is held inside the record, so its length is part of the layout: 100 + 256 = 356
// is where start_sampL begins. A message, with its terminating zero, has to fit in those 256 bytes
// or it runs over the sample fields.
LAYOUT_FIELD(PF_OutData, return_msg, 100, 256);
LAYOUT_FIELD(PF_OutData, start_sampL, 356, 4);
LAYOUT_FIELD(PF_OutData, dur_sampL, 360, 4);
LAYOUT_FIELD(PF_OutData, dest_snd, 368, 32);
// This ends at 404 and the record is rounded up to 408. Were the member declared 8 bytes wide, the
// total would still be 408, so it is the size in this row that pins the width.
LAYOUT_FIELD(PF_OutData, out_flags2, 400, 4);

LAYOUT_RECORD(PF_UtilCallbacks, 552, 8);
// Function pointers take 8 bytes each, so a member's place in the run gives its offset. The 26
// entries from here to app fill bytes 0 to 207, and ansi starts at 26 * 8 = 208.
LAYOUT_FIELD(PF_UtilCallbacks, begin_sampling, 0, 8);
LAYOUT_FIELD(PF_UtilCallbacks, subpixel_sample, 8, 8);
LAYOUT_FIELD(PF_UtilCallbacks, area_sample, 16, 8);
LAYOUT_FIELD(PF_UtilCallbacks, get_batch_func_is_deprecated, 24, 8);
LAYOUT_FIELD(PF_UtilCallbacks, end_sampling, 32, 8);
LAYOUT_FIELD(PF_UtilCallbacks, composite_rect, 40, 8);
LAYOUT_FIELD(PF_UtilCallbacks, blend, 48, 8);
LAYOUT_FIELD(PF_UtilCallbacks, convolve, 56, 8);
LAYOUT_FIELD(PF_UtilCallbacks, copy, 64, 8);
LAYOUT_FIELD(PF_UtilCallbacks, fill, 72, 8);
LAYOUT_FIELD(PF_UtilCallbacks, gaussian_kernel, 80, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate, 88, 8);
LAYOUT_FIELD(PF_UtilCallbacks, premultiply, 96, 8);
LAYOUT_FIELD(PF_UtilCallbacks, premultiply_color, 104, 8);
LAYOUT_FIELD(PF_UtilCallbacks, new_world, 112, 8);
LAYOUT_FIELD(PF_UtilCallbacks, dispose_world, 120, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate_origin, 128, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate_lut, 136, 8);
LAYOUT_FIELD(PF_UtilCallbacks, transfer_rect, 144, 8);
LAYOUT_FIELD(PF_UtilCallbacks, transform_world, 152, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_new_handle, 160, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_lock_handle, 168, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_unlock_handle, 176, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_dispose_handle, 184, 8);
LAYOUT_FIELD(PF_UtilCallbacks, get_callback_addr, 192, 8);
LAYOUT_FIELD(PF_UtilCallbacks, app, 200, 8);
// The C library table is embedded whole: 208 + 160 = 368 is where colorCB starts, and 368 + 64 =
// 432 is where the plain pointers resume. Both sizes must match the PF_ANSICallbacks and
// PF_ColorCallbacks records, or the handle, iterate and 16-bit entries further down would all
// shift.
LAYOUT_FIELD(PF_UtilCallbacks, ansi, 208, 160);
// 120 is the offset of sprintf inside PF_ANSICallbacks, so the pointer is read at byte 328 of
// PF_UtilCallbacks. strcpy follows at 336.
LAYOUT_FIELD(PF_UtilCallbacks, ansi.sprintf, 208 + 120, 8);
LAYOUT_FIELD(PF_UtilCallbacks, ansi.strcpy, 208 + 128, 8);
LAYOUT_FIELD(PF_UtilCallbacks, colorCB, 368, 64);
LAYOUT_FIELD(PF_UtilCallbacks, colorCB.RGBtoHLS, 368 + 0, 8);
LAYOUT_FIELD(PF_UtilCallbacks, colorCB.HLStoRGB, 368 + 8, 8);
LAYOUT_FIELD(PF_UtilCallbacks, get_platform_data, 432, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_get_handle_size, 440, 8);
// The entries from here on are not grouped with their relatives: iterate_origin sits at 128, while
// its non-clipping form is at 448 and its 16-bit form at 512. Sorting the declaration by topic
// would make calls go through the wrong pointers.
LAYOUT_FIELD(PF_UtilCallbacks, iterate_origin_non_clip_src, 448, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate_generic, 456, 8);
LAYOUT_FIELD(PF_UtilCallbacks, host_resize_handle, 464, 8);
LAYOUT_FIELD(PF_UtilCallbacks, subpixel_sample16, 472, 8);
LAYOUT_FIELD(PF_UtilCallbacks, area_sample16, 480, 8);
LAYOUT_FIELD(PF_UtilCallbacks, fill16, 488, 8);
LAYOUT_FIELD(PF_UtilCallbacks, premultiply_color16, 496, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate16, 504, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate_origin16, 512, 8);
LAYOUT_FIELD(PF_UtilCallbacks, iterate_origin_non_clip_src16, 520, 8);
LAYOUT_FIELD(PF_UtilCallbacks, get_pixel_data8, 528, 8);
LAYOUT_FIELD(PF_UtilCallbacks, get_pixel_data16, 536, 8);
// A 4-byte member closes the record at 548, rounded up to 552. With 8 bytes it would also end at
// 552, so the record size cannot tell the two apart and this row has to.
LAYOUT_FIELD(PF_UtilCallbacks, reserved, 544, 4);

LAYOUT_RECORD(PF_ANSICallbacks, 160, 8);
LAYOUT_FIELD(PF_ANSICallbacks, atan, 0, 8);
LAYOUT_FIELD(PF_ANSICallbacks, atan2, 8, 8);
LAYOUT_FIELD(PF_ANSICallbacks, ceil, 16, 8);
LAYOUT_FIELD(PF_ANSICallbacks, cos, 24, 8);
LAYOUT_FIELD(PF_ANSICallbacks, exp, 32, 8);
LAYOUT_FIELD(PF_ANSICallbacks, fabs, 40, 8);
LAYOUT_FIELD(PF_ANSICallbacks, floor, 48, 8);
LAYOUT_FIELD(PF_ANSICallbacks, fmod, 56, 8);
LAYOUT_FIELD(PF_ANSICallbacks, hypot, 64, 8);
LAYOUT_FIELD(PF_ANSICallbacks, log, 72, 8);
LAYOUT_FIELD(PF_ANSICallbacks, log10, 80, 8);
LAYOUT_FIELD(PF_ANSICallbacks, pow, 88, 8);
LAYOUT_FIELD(PF_ANSICallbacks, sin, 96, 8);
LAYOUT_FIELD(PF_ANSICallbacks, sqrt, 104, 8);
LAYOUT_FIELD(PF_ANSICallbacks, tan, 112, 8);
LAYOUT_FIELD(PF_ANSICallbacks, sprintf, 120, 8);
LAYOUT_FIELD(PF_ANSICallbacks, strcpy, 128, 8);
LAYOUT_FIELD(PF_ANSICallbacks, asin, 136, 8);
LAYOUT_FIELD(PF_ANSICallbacks, acos, 144, 8);
// Despite the name, this is 4 bytes wide. A native long is 4 bytes on 64-bit Windows but 8 on
// 64-bit macOS, so a declaration using long would differ between the two, while the record would
// stay at 160 bytes on both. The size given here is what catches it.
LAYOUT_FIELD(PF_ANSICallbacks, unused_longA, 152, 4);

LAYOUT_RECORD(PF_ColorCallbacks, 64, 8);
// The eight entries stand in the same order as the slots of PF_ColorCallbacksFloatSuite1 and
// PF_ColorCallbacks16Suite1 at the end of the table, with offset = slot * 8: Luminance is at 32
// here and in slot 4 there.
LAYOUT_FIELD(PF_ColorCallbacks, RGBtoHLS, 0, 8);
LAYOUT_FIELD(PF_ColorCallbacks, HLStoRGB, 8, 8);
LAYOUT_FIELD(PF_ColorCallbacks, RGBtoYIQ, 16, 8);
LAYOUT_FIELD(PF_ColorCallbacks, YIQtoRGB, 24, 8);
LAYOUT_FIELD(PF_ColorCallbacks, Luminance, 32, 8);
LAYOUT_FIELD(PF_ColorCallbacks, Hue, 40, 8);
LAYOUT_FIELD(PF_ColorCallbacks, Lightness, 48, 8);
LAYOUT_FIELD(PF_ColorCallbacks, Saturation, 56, 8);

LAYOUT_RECORD(SPBasicSuite, 56, 8);
// This suite is described by byte offsets instead of slot rows, but the rule is the same: seven
// pointers of 8 bytes, 7 * 8 = 56. PF_InData points to such a record through pica_basicP.
LAYOUT_FIELD(SPBasicSuite, AcquireSuite, 0, 8);
LAYOUT_FIELD(SPBasicSuite, ReleaseSuite, 8, 8);
LAYOUT_FIELD(SPBasicSuite, IsEqual, 16, 8);
LAYOUT_FIELD(SPBasicSuite, AllocateBlock, 24, 8);
LAYOUT_FIELD(SPBasicSuite, FreeBlock, 32, 8);
LAYOUT_FIELD(SPBasicSuite, ReallocateBlock, 40, 8);
LAYOUT_FIELD(SPBasicSuite, Undefined, 48, 8);

LAYOUT_RECORD(PF_LayerDef, 120, 8);
// The two names must denote one type, not two types with equal layouts. Pointers to distinct
// structures do not convert to each other in C++ without a cast, even where every offset agrees.
LAYOUT_SAME_TYPE(PF_LayerDef, PF_EffectWorld);
LAYOUT_FIELD(PF_LayerDef, reserved0, 0, 8);
LAYOUT_FIELD(PF_LayerDef, reserved1, 8, 8);
LAYOUT_FIELD(PF_LayerDef, world_flags, 16, 4);
// world_flags ends at 20, and the pointer has to start on a multiple of 8, so 20 to 23 are a gap.
// The rows leave two more gaps of the same kind, 60 to 63 before platform_ref and 76 to 79 before
// reserved_long4.
LAYOUT_FIELD(PF_LayerDef, data, 24, 8);
LAYOUT_FIELD(PF_LayerDef, rowbytes, 32, 4);
LAYOUT_FIELD(PF_LayerDef, width, 36, 4);
LAYOUT_FIELD(PF_LayerDef, height, 40, 4);
LAYOUT_FIELD(PF_LayerDef, extent_hint, 44, 16);
LAYOUT_FIELD(PF_LayerDef, platform_ref, 64, 8);
LAYOUT_FIELD(PF_LayerDef, reserved_long1, 72, 4);
// The reserved members differ in width: reserved_long1 and reserved_long3 take 4 bytes,
// reserved_long4 and reserved_long2 take 8. Nor do they stand in the order of their numbers.
// Giving them one common type would break the rows around them.
LAYOUT_FIELD(PF_LayerDef, reserved_long4, 80, 8);
LAYOUT_FIELD(PF_LayerDef, pix_aspect_ratio, 88, 8);
LAYOUT_FIELD(PF_LayerDef, reserved_long2, 96, 8);
LAYOUT_FIELD(PF_LayerDef, origin_x, 104, 4);
LAYOUT_FIELD(PF_LayerDef, origin_y, 108, 4);
LAYOUT_FIELD(PF_LayerDef, reserved_long3, 112, 4);
LAYOUT_FIELD(PF_LayerDef, dephault, 116, 4);

LAYOUT_RECORD(PF_ParamDef, 176, 8);
// uu is a union: id and change_flags share the same 4 bytes at offset 0. Writing one replaces the
// other, so they cannot both hold a value at once.
LAYOUT_FIELD(PF_ParamDef, uu, 0, 4);
LAYOUT_FIELD(PF_ParamDef, uu.id, 0, 4);
LAYOUT_FIELD(PF_ParamDef, uu.change_flags, 0, 4);
LAYOUT_FIELD(PF_ParamDef, ui_flags, 4, 4);
LAYOUT_FIELD(PF_ParamDef, ui_width, 8, 2);
LAYOUT_FIELD(PF_ParamDef, ui_height, 10, 2);
LAYOUT_FIELD(PF_ParamDef, param_type, 12, 4);
LAYOUT_FIELD(PF_ParamDef, name, 16, 32);
LAYOUT_FIELD(PF_ParamDef, flags, 48, 4);
LAYOUT_FIELD(PF_ParamDef, unused, 52, 4);
// The header fields end at 52 + 4 = 56, and the union takes the remaining 120 bytes, 56 + 120 =
// 176. Its size comes from PF_ParamDefUnion, so a union that grew would also enlarge the step
// between elements in an array of parameters.
LAYOUT_FIELD(PF_ParamDef, u, 56, 120);
LAYOUT_FIELD(PF_ParamDef, u.ld, 56 + 0, 120);
// Each sum is the union's start, then the member's offset in the union, then the offset of value
// in that member. The four values below all begin at byte 56 and differ only in width: 8 bytes for
// fs_d, 4 for pd, bd and ad. Reading through the wrong member would misinterpret the same bytes.
LAYOUT_FIELD(PF_ParamDef, u.pd.value, 56 + 0 + 0, 4);
LAYOUT_FIELD(PF_ParamDef, u.fs_d.value, 56 + 0 + 0, 8);
LAYOUT_FIELD(PF_ParamDef, u.bd.value, 56 + 0 + 0, 4);
LAYOUT_FIELD(PF_ParamDef, u.ad.value, 56 + 0 + 0, 4);

// The union's members that the effect's controls use are required; the
// host's other kinds need not be declared, but when they are they must fit.
LAYOUT_RECORD(PF_ParamDefUnion, 120, 8);
// ld is the widest alternative, and its 120 bytes set the size of the union. The other members
// take their sizes from their own records, 16 for popup, checkbox and angle and 88 for the float
// slider.
LAYOUT_FIELD(PF_ParamDefUnion, ld, 0, 120);
LAYOUT_FIELD(PF_ParamDefUnion, ad, 0, 16);
LAYOUT_FIELD(PF_ParamDefUnion, bd, 0, 16);
LAYOUT_FIELD(PF_ParamDefUnion, pd, 0, 16);
LAYOUT_FIELD(PF_ParamDefUnion, fs_d, 0, 88);
// Leaving these members undeclared does not change the union, because the widest of them, fd with
// 92 bytes, is still smaller than the 120 of ld. Each starts at 0, as union members do.
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, sd, 0, 88);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, fd, 0, 92);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, cd, 0, 8);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, td, 0, 20);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, arb_d, 0, 32);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, path_d, 0, 12);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, button_d, 0, 16);
LAYOUT_FIELD_IF_DECLARED(PF_ParamDefUnion, point3d_d, 0, 64);

LAYOUT_RECORD(PF_PopupDef, 16, 8);
LAYOUT_FIELD(PF_PopupDef, value, 0, 4);
LAYOUT_FIELD(PF_PopupDef, num_choices, 4, 2);
// The name avoids default, which is a keyword in C++ and cannot name a member. Its width varies
// with the control: 2 bytes here, 1 in the checkbox and 4 in the angle and float slider, so code
// that sets defaults cannot assume one type for them.
LAYOUT_FIELD(PF_PopupDef, dephault, 6, 2);
LAYOUT_FIELD(PF_PopupDef, u, 8, 8);
LAYOUT_FIELD(PF_PopupDef, u.namesptr, 8, 8);

LAYOUT_RECORD(PF_FloatSliderDef, 88, 8);
// The current value takes 8 bytes, while the limits and the default below take 4 each. Comparing
// value with a limit therefore mixes two precisions: a fraction such as 0.1 does not have the same
// value as a float and as a double.
LAYOUT_FIELD(PF_FloatSliderDef, value, 0, 8);
LAYOUT_FIELD(PF_FloatSliderDef, phase, 8, 8);
LAYOUT_FIELD(PF_FloatSliderDef, value_desc, 16, 32);
LAYOUT_FIELD(PF_FloatSliderDef, valid_min, 48, 4);
LAYOUT_FIELD(PF_FloatSliderDef, valid_max, 52, 4);
LAYOUT_FIELD(PF_FloatSliderDef, slider_min, 56, 4);
LAYOUT_FIELD(PF_FloatSliderDef, slider_max, 60, 4);
LAYOUT_FIELD(PF_FloatSliderDef, dephault, 64, 4);
LAYOUT_FIELD(PF_FloatSliderDef, precision, 68, 2);
LAYOUT_FIELD(PF_FloatSliderDef, display_flags, 70, 2);
LAYOUT_FIELD(PF_FloatSliderDef, fs_flags, 72, 4);
LAYOUT_FIELD(PF_FloatSliderDef, curve_tolerance, 76, 4);
LAYOUT_FIELD(PF_FloatSliderDef, useExponent, 80, 1);
// useExponent is a single byte at 80, and exponent needs a multiple of 4, so bytes 81 to 83 are a
// gap. The record then ends at 88, exactly on its alignment, with no tail.
LAYOUT_FIELD(PF_FloatSliderDef, exponent, 84, 4);

LAYOUT_RECORD(PF_CheckBoxDef, 16, 8);
LAYOUT_FIELD(PF_CheckBoxDef, value, 0, 4);
LAYOUT_FIELD(PF_CheckBoxDef, dephault, 4, 1);
LAYOUT_FIELD(PF_CheckBoxDef, reserved, 5, 1);
LAYOUT_FIELD(PF_CheckBoxDef, reserved1, 6, 2);
LAYOUT_FIELD(PF_CheckBoxDef, u, 8, 8);
LAYOUT_FIELD(PF_CheckBoxDef, u.nameptr, 8, 8);

LAYOUT_RECORD(PF_AngleDef, 16, 4);
// Four 4-byte members and no pointer give this record an alignment of 4, unlike the popup and
// checkbox records. It has their size of 16 but not their arrangement: dephault is 4 bytes wide
// here.
LAYOUT_FIELD(PF_AngleDef, value, 0, 4);
LAYOUT_FIELD(PF_AngleDef, dephault, 4, 4);
LAYOUT_FIELD(PF_AngleDef, valid_min, 8, 4);
LAYOUT_FIELD(PF_AngleDef, valid_max, 12, 4);

LAYOUT_RECORD(PF_SampPB, 104, 8);
LAYOUT_FIELD(PF_SampPB, x_radius, 0, 4);
LAYOUT_FIELD(PF_SampPB, y_radius, 4, 4);
LAYOUT_FIELD(PF_SampPB, area, 8, 4);
// The two radii and area end at 12, and the pointer is aligned up to 16. Further on, comp_mode can
// start at 36 because PF_CompositeMode needs an alignment of only 4, and its 12 bytes end at 48,
// already right for mask0.
LAYOUT_FIELD(PF_SampPB, src, 16, 8);
LAYOUT_FIELD(PF_SampPB, samp_behave, 24, 4);
LAYOUT_FIELD(PF_SampPB, allow_asynch, 28, 4);
LAYOUT_FIELD(PF_SampPB, motion_blur, 32, 4);
LAYOUT_FIELD(PF_SampPB, comp_mode, 36, 12);
LAYOUT_FIELD(PF_SampPB, mask0, 48, 8);
LAYOUT_FIELD(PF_SampPB, fcm_table, 56, 8);
LAYOUT_FIELD(PF_SampPB, fcd_table, 64, 8);
LAYOUT_FIELD(PF_SampPB, reserved, 72, 32);

LAYOUT_RECORD(PF_CompositeMode, 12, 4);
LAYOUT_FIELD(PF_CompositeMode, xfer, 0, 4);
LAYOUT_FIELD(PF_CompositeMode, rand_seed, 4, 4);
// Opacity is held twice at different widths: one byte here and the 2-byte opacitySu at 10. With
// rgb_only in between they fill bytes 8 to 11, which brings the record to 12 with no gap.
LAYOUT_FIELD(PF_CompositeMode, opacity, 8, 1);
LAYOUT_FIELD(PF_CompositeMode, rgb_only, 9, 1);
LAYOUT_FIELD(PF_CompositeMode, opacitySu, 10, 2);

LAYOUT_RECORD(PF_Pixel, 4, 1);
// Alpha comes first in memory in the 8-bit, 16-bit and float pixels alike. Code that assumes red
// first would take alpha for red and shift each channel by one.
LAYOUT_FIELD(PF_Pixel, alpha, 0, 1);
LAYOUT_FIELD(PF_Pixel, red, 1, 1);
LAYOUT_FIELD(PF_Pixel, green, 2, 1);
LAYOUT_FIELD(PF_Pixel, blue, 3, 1);

LAYOUT_RECORD(PF_Pixel16, 8, 2);
LAYOUT_FIELD(PF_Pixel16, alpha, 0, 2);
LAYOUT_FIELD(PF_Pixel16, red, 2, 2);
LAYOUT_FIELD(PF_Pixel16, green, 4, 2);
LAYOUT_FIELD(PF_Pixel16, blue, 6, 2);

LAYOUT_RECORD(PF_PixelFloat, 16, 4);
LAYOUT_SAME_TYPE(PF_PixelFloat, PF_Pixel32);
// The record is 16 bytes long but aligned to 4, so its type does not promise an address that is a
// multiple of 16. Vector code that needs such an address has to check for it or use unaligned
// loads.
LAYOUT_FIELD(PF_PixelFloat, alpha, 0, 4);
LAYOUT_FIELD(PF_PixelFloat, red, 4, 4);
LAYOUT_FIELD(PF_PixelFloat, green, 8, 4);
LAYOUT_FIELD(PF_PixelFloat, blue, 12, 4);

LAYOUT_RECORD(PF_SpecVersion, 4, 2);
LAYOUT_FIELD(PF_SpecVersion, major, 0, 2);
LAYOUT_FIELD(PF_SpecVersion, minor, 2, 2);

LAYOUT_RECORD(PF_RationalScale, 8, 4);
LAYOUT_FIELD(PF_RationalScale, num, 0, 4);
LAYOUT_FIELD(PF_RationalScale, den, 4, 4);

LAYOUT_RECORD(PF_Point, 8, 4);
LAYOUT_FIELD(PF_Point, h, 0, 4);
LAYOUT_FIELD(PF_Point, v, 4, 4);

LAYOUT_RECORD(PF_LRect, 16, 4);
LAYOUT_SAME_TYPE(PF_LRect, PF_Rect);
// The four edges have equal sizes, so exchanging two of them would leave the record at 16 bytes
// with alignment 4. Only the offset rows would show the swap.
LAYOUT_FIELD(PF_LRect, left, 0, 4);
LAYOUT_FIELD(PF_LRect, top, 4, 4);
LAYOUT_FIELD(PF_LRect, right, 8, 4);
LAYOUT_FIELD(PF_LRect, bottom, 12, 4);

// Smart rendering
LAYOUT_RECORD(PF_RenderRequest, 44, 4);
LAYOUT_FIELD(PF_RenderRequest, rect, 0, 16);
LAYOUT_FIELD(PF_RenderRequest, field, 16, 4);
LAYOUT_FIELD(PF_RenderRequest, channel_mask, 20, 4);
LAYOUT_FIELD(PF_RenderRequest, preserve_rgb_of_zero_alpha, 24, 1);
LAYOUT_FIELD(PF_RenderRequest, unused, 25, 3);
// The flag at 24 and the three unused bytes fill one 4-byte unit, so this block starts at 28 and
// ends at 44. That total is what places bitdepth at 44 in both the pre-render and the render
// input.
LAYOUT_FIELD(PF_RenderRequest, reserved, 28, 16);

LAYOUT_RECORD(PF_PreRenderInput, 64, 8);
LAYOUT_FIELD(PF_PreRenderInput, output_request, 0, 44);
LAYOUT_FIELD(PF_PreRenderInput, bitdepth, 44, 2);
// bitdepth ends at 46 and the pointer moves up to 48. In PF_SmartRenderInput the same offset holds
// pre_render_data, and gpu_data, what_gpu and device_index each lie 8 bytes later, so the two
// inputs cannot be read through one type although they begin alike.
LAYOUT_FIELD(PF_PreRenderInput, gpu_data, 48, 8);
LAYOUT_FIELD(PF_PreRenderInput, what_gpu, 56, 4);
LAYOUT_FIELD(PF_PreRenderInput, device_index, 60, 4);

LAYOUT_RECORD(PF_PreRenderOutput, 56, 8);
LAYOUT_FIELD(PF_PreRenderOutput, result_rect, 0, 16);
LAYOUT_FIELD(PF_PreRenderOutput, max_result_rect, 16, 16);
LAYOUT_FIELD(PF_PreRenderOutput, solid, 32, 1);
LAYOUT_FIELD(PF_PreRenderOutput, reserved, 33, 1);
LAYOUT_FIELD(PF_PreRenderOutput, flags, 34, 2);
// solid, reserved and flags end at 36, leaving a gap of 4 before this pointer. The member of the
// same name that the render call receives is at 48 in PF_SmartRenderInput, not at 40.
LAYOUT_FIELD(PF_PreRenderOutput, pre_render_data, 40, 8);
LAYOUT_FIELD(PF_PreRenderOutput, delete_pre_render_data_func, 48, 8);

LAYOUT_RECORD(PF_CheckoutResult, 76, 4);
LAYOUT_FIELD(PF_CheckoutResult, result_rect, 0, 16);
LAYOUT_FIELD(PF_CheckoutResult, max_result_rect, 16, 16);
// The 8 bytes match PF_RationalScale. The total of 76 is a multiple of 4 but not of 8, so the
// record cannot contain a member that needs an alignment of 8.
LAYOUT_FIELD(PF_CheckoutResult, par, 32, 8);
LAYOUT_FIELD(PF_CheckoutResult, solid, 40, 1);
LAYOUT_FIELD(PF_CheckoutResult, reservedB, 41, 3);
LAYOUT_FIELD(PF_CheckoutResult, ref_width, 44, 4);
LAYOUT_FIELD(PF_CheckoutResult, ref_height, 48, 4);
LAYOUT_FIELD(PF_CheckoutResult, reserved, 52, 24);

LAYOUT_RECORD(PF_PreRenderCallbacks, 16, 8);
LAYOUT_FIELD(PF_PreRenderCallbacks, checkout_layer, 0, 8);
LAYOUT_FIELD(PF_PreRenderCallbacks, GuidMixInPtr, 8, 8);

LAYOUT_RECORD(PF_PreRenderExtra, 24, 8);
LAYOUT_FIELD(PF_PreRenderExtra, input, 0, 8);
LAYOUT_FIELD(PF_PreRenderExtra, output, 8, 8);
LAYOUT_FIELD(PF_PreRenderExtra, cb, 16, 8);

LAYOUT_RECORD(PF_SmartRenderInput, 72, 8);
LAYOUT_FIELD(PF_SmartRenderInput, output_request, 0, 44);
LAYOUT_FIELD(PF_SmartRenderInput, bitdepth, 44, 2);
LAYOUT_FIELD(PF_SmartRenderInput, pre_render_data, 48, 8);
LAYOUT_FIELD(PF_SmartRenderInput, gpu_data, 56, 8);
LAYOUT_FIELD(PF_SmartRenderInput, what_gpu, 64, 4);
LAYOUT_FIELD(PF_SmartRenderInput, device_index, 68, 4);

LAYOUT_RECORD(PF_SmartRenderCallbacks, 24, 8);
LAYOUT_FIELD(PF_SmartRenderCallbacks, checkout_layer_pixels, 0, 8);
LAYOUT_FIELD(PF_SmartRenderCallbacks, checkin_layer_pixels, 8, 8);
LAYOUT_FIELD(PF_SmartRenderCallbacks, checkout_output, 16, 8);

LAYOUT_RECORD(PF_SmartRenderExtra, 16, 8);
LAYOUT_FIELD(PF_SmartRenderExtra, input, 0, 8);
// The callbacks are the second pointer here, but the third in PF_PreRenderExtra, where output
// stands at 8. Treating one extra record as the other would use an output pointer as a callback
// table.
LAYOUT_FIELD(PF_SmartRenderExtra, cb, 8, 8);

// ---------------------------------------------------------------------------
// Constants

LAYOUT_CONSTANT(PF_NewWorldFlag_NONE, 0);
// The two non-zero values are separate bits, so they can be joined with a bitwise or: a cleared,
// deep world is 1 | 2 = 3.
LAYOUT_CONSTANT(PF_NewWorldFlag_CLEAR_PIXELS, 1);
LAYOUT_CONSTANT(PF_NewWorldFlag_DEEP_PIXELS, 2);
// The abort test of the table build returns this value from its callback and expects
// getPrecomputedSampling to hand back the same one.
LAYOUT_CONSTANT(PF_Interrupt_CANCEL, 517);
LAYOUT_CONSTANT(PF_Cmd_SMART_PRE_RENDER, 23);
LAYOUT_CONSTANT(PF_Cmd_SMART_RENDER, 24);
// The three PF_OutFlag2 values are single bits, 1 << 10, 1 << 12 and 1 << 21, meant to be combined
// in one 4-byte word. Each must stay a distinct power of two.
LAYOUT_CONSTANT(PF_OutFlag2_SUPPORTS_SMART_RENDER, 1024);
LAYOUT_CONSTANT(PF_OutFlag2_FLOAT_COLOR_AWARE, 4096);
LAYOUT_CONSTANT(PF_OutFlag2_I_MIX_GUID_DEPENDENCIES, 2097152);
LAYOUT_CONSTANT(PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS, 1);
LAYOUT_CONSTANT(PF_ChannelMask_ARGB, 15);
// The values fall as the number in the name rises, so formats have to be compared for equality. A
// test by greater or less would rank them backwards.
LAYOUT_CONSTANT(PF_PixelFormat_ARGB32, 1650946657);
LAYOUT_CONSTANT(PF_PixelFormat_ARGB64, 909206881);
LAYOUT_CONSTANT(PF_PixelFormat_ARGB128, 842229089);

// PF_VERSION(major, minor, bug, stage, build): build in bits 0-8, stage 9-10,
// bug-fix 11-14, minor 15-18, the major's low 3 bits in 19-21 and its high
// bits from bit 26.
LAYOUT_CONSTANT(PF_VERSION(1, 0, 0, 0, 1), 0x80001);
LAYOUT_CONSTANT(PF_VERSION(0, 0, 0, 0, 511), 0x1FF);       // build fills bits 0-8
LAYOUT_CONSTANT(PF_VERSION(0, 0, 0, 3, 0), 0x600);         // stage fills bits 9-10
LAYOUT_CONSTANT(PF_VERSION(0, 0, 15, 0, 0), 0x7800);       // bug-fix fills bits 11-14
LAYOUT_CONSTANT(PF_VERSION(0, 15, 0, 0, 0), 0x78000);      // minor fills bits 15-18
LAYOUT_CONSTANT(PF_VERSION(7, 0, 0, 0, 0), 0x380000);      // 7 << 19: below 8 a plain shift
// With every field full, bits 0 to 21 are all set: 0x380000 + 0x78000 + 0x7800 + 0x600 + 0x1FF =
// 0x3FFFFF. The sum has no carry, which shows that the fields do not overlap.
LAYOUT_CONSTANT(PF_VERSION(7, 15, 15, 3, 511), 0x3FFFFF);  // every field at its widest
// 8 is the first major number whose low three bits wrap to 0. A plain shift, 8 << 19, would give
// 0x400000 and set bit 22, which belongs to no field; the part above the low three bits has to go
// to bit 26 instead.
LAYOUT_CONSTANT(PF_VERSION(8, 0, 0, 0, 0), 0x4000000);     // low bits 0, high 1 << 26
// The low part is 1 << 15 | 2 << 11 | 3 << 9 | 4, that is 0x8000 + 0x1000 + 0x600 + 4 = 0x9604.
// Five different arguments reveal any two that were exchanged.
LAYOUT_CONSTANT(PF_VERSION(9, 1, 2, 3, 4), 0x4089604);     // 1 << 26 | 1 << 19 | 0x9604
LAYOUT_CONSTANT(PF_VERSION(13, 0, 0, 0, 0), 0x4280000);    // 1 << 26 | 5 << 19
LAYOUT_CONSTANT(PF_VERSION(23, 0, 0, 0, 0), 0x8380000);    // 2 << 26 | 7 << 19

// ---------------------------------------------------------------------------
// Suites: name, version number and slot count, then every slot

LAYOUT_SUITE(AEGP_LayerSuite1, kAEGPLayerSuite, "AEGP Layer Suite", kAEGPLayerSuiteVersion1, 5, 39);
// Slots count from 0, so the 39 functions occupy slots 0 to 38 and the suite takes 39 * 8 = 312
// bytes. A call is compiled to a fixed slot, whatever the function is called.
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetCompNumLayers, 0);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetCompLayerByIndex, 1);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetActiveLayer, 2);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerIndex, 3);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerSourceItem, 4);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerParentComp, 5);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerName, 6);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerQuality, 7);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerQuality, 8);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerFlags, 9);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerFlag, 10);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsLayerVideoReallyOn, 11);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsLayerAudioReallyOn, 12);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerCurrentTime, 13);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerInPoint, 14);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerDuration, 15);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerInPointAndDuration, 16);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerOffset, 17);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerOffset, 18);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerStretch, 19);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerStretch, 20);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerTransferMode, 21);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerTransferMode, 22);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsAddLayerValid, 23);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_AddLayer, 24);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_ReorderLayer, 25);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerMaskedBounds, 26);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerObjectType, 27);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsLayer3D, 28);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsLayer2D, 29);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsVideoActive, 30);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_IsLayerUsedAsTrackMatte, 31);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_DoesLayerHaveTrackMatte, 32);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_ConvertCompToLayerTime, 33);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerDancingRandValue, 34);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerID, 35);
// Slot 36 lies at byte 288. If one earlier function were left out of the declaration, this call
// would go through slot 35 and reach the host's AEGP_GetLayerID with the wrong arguments, and the
// compiler would have nothing to report.
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerToWorldXform, 36);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_GetLayerToWorldXformFromView, 37);
LAYOUT_SLOT(AEGP_LayerSuite1, AEGP_SetLayerName, 38);

// The digit in the type name is not the version number: AEGP_CompSuite1 goes with 4,
// AEGP_LayerSuite1 with 5 and AEGP_ItemSuite8 with 13. The version requested and the structure
// used must be taken from the same row.
LAYOUT_SUITE(AEGP_CompSuite1, kAEGPCompSuite, "AEGP Comp Suite", kAEGPCompSuiteVersion1, 4, 17);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompFromItem, 0);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetItemFromComp, 1);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompDownsampleFactor, 2);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompBGColor, 3);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompFlags, 4);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompFramerate, 5);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompShutterAnglePhase, 6);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompShutterFrameRange, 7);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompWorkAreaStart, 8);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetCompWorkAreaDuration, 9);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_SetCompWorkAreaStartAndDuration, 10);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_CreateSolidInComp, 11);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_CreateComp, 12);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_GetNewCollectionFromCompSelection, 13);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_SetSelection, 14);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_SetCompDisplayStartTime, 15);
LAYOUT_SLOT(AEGP_CompSuite1, AEGP_SetCompDuration, 16);

LAYOUT_SUITE(AEGP_ItemSuite8, kAEGPItemSuite, "AEGP Item Suite", kAEGPItemSuiteVersion8, 13, 27);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetFirstProjItem, 0);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetNextProjItem, 1);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetActiveItem, 2);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_IsItemSelected, 3);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SelectItem, 4);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemType, 5);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetTypeName, 6);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemName, 7);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemName, 8);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemID, 9);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemFlags, 10);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemUseProxy, 11);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemParentFolder, 12);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemParentFolder, 13);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemDuration, 14);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemCurrentTime, 15);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemDimensions, 16);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemPixelAspectRatio, 17);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_DeleteItem, 18);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_CreateNewFolder, 19);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemCurrentTime, 20);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemCommentLength, 21);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemComment, 22);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemComment, 23);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemLabel, 24);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_SetItemLabel, 25);
LAYOUT_SLOT(AEGP_ItemSuite8, AEGP_GetItemMRUView, 26);

LAYOUT_SUITE(AEGP_PFInterfaceSuite1, kAEGPPFInterfaceSuite, "AEGP PF Interface Suite",
             kAEGPPFInterfaceSuiteVersion1, 1, 5);
LAYOUT_SLOT(AEGP_PFInterfaceSuite1, AEGP_GetEffectLayer, 0);
LAYOUT_SLOT(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect, 1);
LAYOUT_SLOT(AEGP_PFInterfaceSuite1, AEGP_ConvertEffectToCompTime, 2);
LAYOUT_SLOT(AEGP_PFInterfaceSuite1, AEGP_GetEffectCamera, 3);
LAYOUT_SLOT(AEGP_PFInterfaceSuite1, AEGP_GetEffectCameraMatrix, 4);

LAYOUT_SUITE(PF_ParamUtilsSuite3, kPFParamUtilsSuite, "PF Param Utils Suite",
             kPFParamUtilsSuiteVersion3, 3, 9);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_UpdateParamUI, 0);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_GetCurrentState, 1);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_AreStatesIdentical, 2);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_IsIdenticalCheckout, 3);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_FindKeyframeTime, 4);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_GetKeyframeCount, 5);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_CheckoutKeyframe, 6);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_CheckinKeyframe, 7);
LAYOUT_SLOT(PF_ParamUtilsSuite3, PF_KeyIndexToTime, 8);

LAYOUT_SUITE(PF_Iterate8Suite1, kPFIterate8Suite, "PF Iterate8 Suite", kPFIterate8SuiteVersion1, 1,
             5);
// These five functions also exist in PF_UtilCallbacks, but scattered, at 88, 128, 136, 448 and
// 456. Here they are consecutive, so the order of one table cannot be copied to the other.
LAYOUT_SLOT(PF_Iterate8Suite1, iterate, 0);
LAYOUT_SLOT(PF_Iterate8Suite1, iterate_origin, 1);
LAYOUT_SLOT(PF_Iterate8Suite1, iterate_lut, 2);
LAYOUT_SLOT(PF_Iterate8Suite1, iterate_origin_non_clip_src, 3);
LAYOUT_SLOT(PF_Iterate8Suite1, iterate_generic, 4);

LAYOUT_SUITE(PF_iterate16Suite1, kPFIterate16Suite, "PF iterate16 Suite", kPFIterate16SuiteVersion1,
             1, 3);
// The 16-bit suite has no iterate_lut or iterate_generic, so iterate_origin_non_clip_src is in
// slot 2, against slot 3 in the 8-bit suite. The float suite has the same three slots as this one.
// The small i in the type and suite names also differs from the 8-bit spelling.
LAYOUT_SLOT(PF_iterate16Suite1, iterate, 0);
LAYOUT_SLOT(PF_iterate16Suite1, iterate_origin, 1);
LAYOUT_SLOT(PF_iterate16Suite1, iterate_origin_non_clip_src, 2);

LAYOUT_SUITE(PF_WorldSuite2, kPFWorldSuite, "PF World Suite", kPFWorldSuiteVersion2, 2, 3);
LAYOUT_SLOT(PF_WorldSuite2, PF_NewWorld, 0);
LAYOUT_SLOT(PF_WorldSuite2, PF_DisposeWorld, 1);
LAYOUT_SLOT(PF_WorldSuite2, PF_GetPixelFormat, 2);

LAYOUT_SUITE(PF_iterateFloatSuite1, kPFIterateFloatSuite, "PF iterateFloat Suite",
             kPFIterateFloatSuiteVersion1, 1, 3);
LAYOUT_SLOT(PF_iterateFloatSuite1, iterate, 0);
LAYOUT_SLOT(PF_iterateFloatSuite1, iterate_origin, 1);
LAYOUT_SLOT(PF_iterateFloatSuite1, iterate_origin_non_clip_src, 2);

LAYOUT_SUITE(PF_SamplingFloatSuite1, kPFSamplingFloatSuite, "PF SamplingFloat Suite",
             kPFSamplingFloatSuiteVersion1, 1, 3);
LAYOUT_SLOT(PF_SamplingFloatSuite1, nn_sample_float, 0);
LAYOUT_SLOT(PF_SamplingFloatSuite1, subpixel_sample_float, 1);
LAYOUT_SLOT(PF_SamplingFloatSuite1, area_sample_float, 2);

LAYOUT_SUITE(PF_ColorCallbacksFloatSuite1, kPFColorCallbacksFloatSuite, "PF ColorFloat Suite",
             kPFColorCallbacksFloatSuiteVersion1, 1, 8);
// The order is that of PF_ColorCallbacks, but this is a separate type, as is the 16-bit suite
// below. Matching slots do not make the functions interchangeable, since each table serves its own
// pixel depth.
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, RGBtoHLS, 0);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, HLStoRGB, 1);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, RGBtoYIQ, 2);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, YIQtoRGB, 3);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, Luminance, 4);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, Hue, 5);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, Lightness, 6);
LAYOUT_SLOT(PF_ColorCallbacksFloatSuite1, Saturation, 7);

LAYOUT_SUITE(PF_ColorCallbacks16Suite1, kPFColor16Suite, "PF Color16 Suite",
             kPFColor16SuiteVersion1, 1, 8);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, RGBtoHLS, 0);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, HLStoRGB, 1);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, RGBtoYIQ, 2);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, YIQtoRGB, 3);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, Luminance, 4);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, Hue, 5);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, Lightness, 6);
LAYOUT_SLOT(PF_ColorCallbacks16Suite1, Saturation, 7);
