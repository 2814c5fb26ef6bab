/* Sizes and offsets of the interface records on x86-64 Linux (LP64, natural alignment),
 * worked out by hand from the field lists: each field at the next multiple of its own
 * alignment, the record padded to its largest alignment. Checked from C and from C++. */
#pragma once

#include <stddef.h>

#include "clap/clap.h"

#ifdef __cplusplus
/* The condition's own text becomes the error message, so a failed build names the field that
   moved. */
#define ABI_CHECK(cond) static_assert(cond, #cond)
#else
/* C11's keyword form works without assert.h, where C11 defines the static_assert macro. */
#define ABI_CHECK(cond) _Static_assert(cond, #cond)
#endif

/* Three 32-bit fields with 4-byte alignment. A record that starts with a version and continues
   with a pointer therefore has 4 bytes of padding, and the pointer lands at 16. */
ABI_CHECK(sizeof(clap_version_t) == 12);
ABI_CHECK(sizeof(clap_plugin_entry_t) == 40);
ABI_CHECK(offsetof(clap_plugin_entry_t, init) == 16);
ABI_CHECK(offsetof(clap_plugin_entry_t, get_factory) == 32);

/* Nine pointers follow the padded version: 16 + 9 * 8 = 88, with features, the last one, at 16 + 8
   * 8 = 80. */
ABI_CHECK(sizeof(clap_plugin_descriptor_t) == 88);
ABI_CHECK(offsetof(clap_plugin_descriptor_t, id) == 16);
ABI_CHECK(offsetof(clap_plugin_descriptor_t, features) == 80);
ABI_CHECK(sizeof(clap_plugin_t) == 96);
ABI_CHECK(offsetof(clap_plugin_t, init) == 16);
/* Two data pointers and seven function pointers come before process: 9 * 8 = 72. Swapping two
   members would keep the size at 96, so offsets are checked as well. */
ABI_CHECK(offsetof(clap_plugin_t, process) == 72);
ABI_CHECK(offsetof(clap_plugin_t, get_extension) == 80);
ABI_CHECK(sizeof(clap_host_t) == 88);
ABI_CHECK(offsetof(clap_host_t, host_data) == 16);
/* host_data and four strings fill 16 to 56, then come the four callbacks, the last at 80. */
ABI_CHECK(offsetof(clap_host_t, get_extension) == 56);
ABI_CHECK(offsetof(clap_host_t, request_callback) == 80);
ABI_CHECK(sizeof(clap_plugin_factory_t) == 24);

ABI_CHECK(sizeof(clap_event_header_t) == 16);
ABI_CHECK(offsetof(clap_event_header_t, space_id) == 8);
ABI_CHECK(offsetof(clap_event_header_t, type) == 10);
ABI_CHECK(offsetof(clap_event_header_t, flags) == 12);
ABI_CHECK(sizeof(clap_event_note_t) == 40);
ABI_CHECK(offsetof(clap_event_note_t, velocity) == 32);
ABI_CHECK(sizeof(clap_event_param_value_t) == 56);
ABI_CHECK(offsetof(clap_event_param_value_t, param_id) == 16);
/* param_id ends at 20, but a pointer needs a multiple of 8, so 4 bytes stay unused before cookie. */
ABI_CHECK(offsetof(clap_event_param_value_t, cookie) == 24);
ABI_CHECK(offsetof(clap_event_param_value_t, note_id) == 32);
ABI_CHECK(offsetof(clap_event_param_value_t, key) == 40);
ABI_CHECK(offsetof(clap_event_param_value_t, value) == 48);
ABI_CHECK(sizeof(clap_event_param_mod_t) == 56);
/* The 16-byte header plus 4 bytes. The size is no multiple of 8, so no member may need 8-byte
   alignment. */
ABI_CHECK(sizeof(clap_event_param_gesture_t) == 20);
ABI_CHECK(sizeof(clap_event_transport_t) == 104);
ABI_CHECK(offsetof(clap_event_transport_t, song_pos_beats) == 24);
ABI_CHECK(offsetof(clap_event_transport_t, tempo) == 40);
ABI_CHECK(offsetof(clap_event_transport_t, bar_start) == 88);
ABI_CHECK(offsetof(clap_event_transport_t, bar_number) == 96);
ABI_CHECK(offsetof(clap_event_transport_t, tsig_denom) == 102);
ABI_CHECK(sizeof(clap_event_midi_t) == 24);
ABI_CHECK(sizeof(clap_event_midi_sysex_t) == 40);
ABI_CHECK(sizeof(clap_event_midi2_t) == 36);
ABI_CHECK(sizeof(clap_input_events_t) == 24);
ABI_CHECK(sizeof(clap_output_events_t) == 16);

ABI_CHECK(sizeof(clap_audio_buffer_t) == 32);
ABI_CHECK(offsetof(clap_audio_buffer_t, channel_count) == 16);
ABI_CHECK(offsetof(clap_audio_buffer_t, constant_mask) == 24);
ABI_CHECK(sizeof(clap_process_t) == 64);
/* steady_time takes the first 8 bytes; frames_count ends at 12 and transport moves up to 16. */
ABI_CHECK(offsetof(clap_process_t, frames_count) == 8);
ABI_CHECK(offsetof(clap_process_t, transport) == 16);
ABI_CHECK(offsetof(clap_process_t, audio_inputs_count) == 40);
ABI_CHECK(offsetof(clap_process_t, audio_outputs_count) == 44);
ABI_CHECK(offsetof(clap_process_t, in_events) == 48);
ABI_CHECK(offsetof(clap_process_t, out_events) == 56);
ABI_CHECK(sizeof(clap_istream_t) == 16);
ABI_CHECK(sizeof(clap_ostream_t) == 16);

ABI_CHECK(sizeof(clap_audio_port_info_t) == 288);
ABI_CHECK(offsetof(clap_audio_port_info_t, flags) == 260);
/* A pointer again: 272 is a multiple of 8, and in_place_pair after it ends at 284, which pads to
   288. */
ABI_CHECK(offsetof(clap_audio_port_info_t, port_type) == 272);
ABI_CHECK(offsetof(clap_audio_port_info_t, in_place_pair) == 280);
ABI_CHECK(sizeof(clap_audio_ports_config_t) == 304);
ABI_CHECK(offsetof(clap_audio_ports_config_t, has_main_input) == 268);
ABI_CHECK(offsetof(clap_audio_ports_config_t, main_input_port_type) == 280);
ABI_CHECK(offsetof(clap_audio_ports_config_t, has_main_output) == 288);
ABI_CHECK(offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
ABI_CHECK(sizeof(clap_param_info_t) == 1320);
ABI_CHECK(offsetof(clap_param_info_t, cookie) == 8);
ABI_CHECK(offsetof(clap_param_info_t, name) == 16);
ABI_CHECK(offsetof(clap_param_info_t, module) == 272);
/* module starts at 272 and holds CLAP_PATH_SIZE bytes: 272 + 1024 = 1296, already a multiple of 8. */
ABI_CHECK(offsetof(clap_param_info_t, min_value) == 1296);
ABI_CHECK(offsetof(clap_param_info_t, default_value) == 1312);
ABI_CHECK(sizeof(clap_plugin_params_t) == 48);
ABI_CHECK(sizeof(clap_remote_controls_page_t) == 552);
ABI_CHECK(offsetof(clap_remote_controls_page_t, page_id) == 256);
ABI_CHECK(offsetof(clap_remote_controls_page_t, param_ids) == 516);
/* The flag's single byte ends at 549; 4-byte alignment rounds the record up to 552. */
ABI_CHECK(offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
ABI_CHECK(sizeof(clap_window_t) == 16);
ABI_CHECK(sizeof(clap_gui_resize_hints_t) == 12);
/* Fifteen function pointers, 15 * 8 = 120, one for each lambda in the table of clap_gui_extension. */
ABI_CHECK(sizeof(clap_plugin_gui_t) == 120);
ABI_CHECK(sizeof(clap_host_gui_t) == 40);
ABI_CHECK(sizeof(clap_plugin_factory_as_vst3_t) == 32);
ABI_CHECK(sizeof(clap_plugin_info_as_vst3_t) == 24);

/* These numbers cross the binary boundary as plain integers, so renumbering an enumerator would
   break hosts already built without changing any size or offset. */
ABI_CHECK(CLAP_EVENT_PARAM_VALUE == 5 && CLAP_EVENT_PARAM_GESTURE_BEGIN == 7 && CLAP_EVENT_PARAM_GESTURE_END == 8 &&
          CLAP_EVENT_TRANSPORT == 9);
ABI_CHECK(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET == 2 && CLAP_PROCESS_SLEEP == 4);
ABI_CHECK(CLAP_PARAM_IS_AUTOMATABLE == 32 && CLAP_PARAM_IS_ENUM == 65536);
ABI_CHECK(CLAP_NAME_SIZE == 256 && CLAP_PATH_SIZE == 1024);
ABI_CHECK(CLAP_VERSION_MAJOR == 1 && CLAP_VERSION_MINOR == 2 && CLAP_VERSION_REVISION == 2);
