// The model compiler: turns a readable model source (YAML) into the model data file
// (DDD), its optional linked file and the resource scripts of its string modules.
// The hard part is the byte layout: sections without a directory, a record directory
// at 228 + S, kind tables with absolute offsets, and two text forms.
//
// Source outline (every key optional unless noted):
//   file: NAME.DDD (required)    encoding: 1252       (ANSI code page of the texts)
//   title, version ("Word:1.2.345"), format_version, model_name
//   sections: {key: value}       by key 1-41: a number, a list of numbers, a text or a
//                                list of texts, as the section's layout asks
//   string_modules: [{file: NAME.xrs, strings: {id: text}}]   (section 35)
//   linked: {file, title, version, format_version, model_name, string_modules, sections}
//   features (kind 4) / installable (kind 3): [{id, name, list_kind, default, reference,
//       second_ids, third_ids, icon, second_name, options: [{name, target_kind, target_id,
//       reference, first_ids, second_ids, value, icon}]}]
//   input_trays / output_trays, rules (kind 7 or 8), pictures, papers, device_fonts,
//   images, commands, data_blocks, sizes, icons, tray_papers, arrays, presets,
//   device_queries, tray_maps, app_presets, text_pairs: lists of records with an id.
// An image's `bitmap: {width, height, color, boxes: [[x, y, width, height, colour]]}` is
// drawn: the colour fills it (magenta is transparent in pictures), the boxes go over it in
// order; `bytes` gives a bitmap in hex instead.
// Any record may say `file: linked` to live in the linked file.
// A text is a plain string (stored complemented) or {module: M, id: N, text: fallback}.
// A value is {type: NAME|NUMBER, value: ...}; type names: onoff, i16, u16, i32, u32,
// string, f32, byte, int (10), array (value names an array of the same file), raw (hex).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::modelc {

struct OutputFile {
    std::string name;  // plain file name
    std::vector<uint8_t> bytes;
};

struct CompileResult {
    bool ok = false;
    std::string error;              // "where: what" when not ok
    std::vector<OutputFile> files;  // main model file first, then the linked file, then .rc scripts
};

// Compiles one model source given as YAML text.
CompileResult CompileModel(const std::string& yaml_text);

}  // namespace kelv::modelc
