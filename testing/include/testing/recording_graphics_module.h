// A graphics module for tests of the configuration module's document events: it
// enables DCs like kelvgr, records the DEVMODE each PDEV is enabled with, every escape
// with its input and the document calls in order, and answers escapes as a test
// scripts them (1 with a zero-filled output when not scripted). Installed as an
// in-process module under the graphics module's file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/windows.h"

namespace kelv::testing {

struct RecordedEscape {
    int escape;
    std::vector<uint8_t> input;
    uint32_t output_size;
};

// A drawing call the module received inside a page: "TextOut" with its text, the first
// glyph's position (on the baseline) and the foreground colour; "StrokePath", "FillPath"
// or "StrokeAndFillPath" with the bounds of the path's points in whole pixels, the pen's
// colour and width (geometric lines) and the fill's colour.
struct RecordedDrawing {
    std::string call;
    std::u16string text;
    LONG x = 0, y = 0;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    ULONG color = 0;
    float pen_width = 0;
    ULONG fill_color = 0;
};

void InstallRecordingGraphicsModule(const std::string& name = "kelvgr.dll");
void RemoveRecordingGraphicsModule(const std::string& name = "kelvgr.dll");
// Clears the recording and every scripted answer.
void ResetRecording();
// From now on escape `code` answers `result`, with `output` copied into its output
// (up to the caller's size).
void ScriptEscape(int code, int result, std::vector<uint8_t> output = {});
// Every escape answers `result` unless scripted one by one.
void ScriptAllEscapes(int result);
std::vector<RecordedEscape> TakeEscapes();
// The DEVMODE bytes (dmSize + dmDriverExtra of them) of each enabled PDEV.
std::vector<std::vector<uint8_t>> TakeEnabledDevmodes();
// "StartDoc", "StartPage", "SendPage", "EndDoc" and "EndDoc abort", in order.
std::vector<std::string> TakeCalls();
std::vector<RecordedDrawing> TakeDrawings();

}  // namespace kelv::testing
